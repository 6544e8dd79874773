// Firewall engine: owns the rule table, the switch, the profile, the counters
// and the flow memory, all static and constant-initialised to the reset state.
#include "engines/firewall.h"

#include "engines/bytes.h"

// A flow stays live for this many examined frames after its last outbound frame.
constexpr uint64_t flow_window = 0x1FFF;

constexpr uint16_t ethertype_ipv4 = 0x0800;
constexpr uint16_t ethertype_arp = 0x0806;
constexpr uint16_t ethertype_ipv6 = 0x86DD;

constexpr uint8_t proto_tcp = 6;
constexpr uint8_t proto_udp = 17;
constexpr uint8_t proto_icmpv6 = 58;

constexpr uint8_t tcp_rst = 0x04;
constexpr uint8_t tcp_ack = 0x10;

static firewall_rule rules[pkr_firewall_max_rules];
static uint32_t count = 0;
static uint32_t enabled = 1;
static uint32_t profile = 1;
static uint64_t allowed = 0;
static uint64_t blocked = 0;
static uint64_t epoch = 0;
static flow flows[pkr_firewall_max_flows];

// Every configuration change forgets the remembered connections, so their
// return traffic is judged afresh under the new configuration.
static void clear_flows() {
    __builtin_memset(flows, 0, sizeof flows);
    epoch = 0;
}

static bool valid_rule(const firewall_rule &rule) {
    if (rule.direction > 2) return false;
    if (rule.ip_version != 0 && rule.ip_version != 4 && rule.ip_version != 6) return false;
    if (rule.port_low > rule.port_high) return false;
    return rule.action <= 1 && rule.active <= 1;
}

void pkr_firewall_reset() {
    count = 0;
    allowed = 0;
    blocked = 0;
    profile = 1;
    enabled = 1;
    clear_flows();
}

void pkr_firewall_enable(int on) {
    uint32_t value = on != 0 ? 1 : 0;
    if (value == enabled) return;
    enabled = value;
    clear_flows();
}

uint32_t pkr_firewall_enabled() { return enabled; }

void pkr_firewall_set_profile(uint32_t value) {
    if (value > pkr_firewall_strict || value == profile) return;
    profile = value;
    clear_flows();
}

uint32_t pkr_firewall_profile() { return profile; }

int pkr_firewall_add_rule(firewall_rule rule) {
    if (count >= pkr_firewall_max_rules) return 0;
    if (!valid_rule(rule)) return 0;
    rules[count] = rule;
    ++count;
    clear_flows();
    return 1;
}

int pkr_firewall_remove_rule(uint32_t index) {
    if (index >= count) return 0;
    for (uint32_t i = index; i + 1 < count; ++i) rules[i] = rules[i + 1];
    --count;
    rules[count] = firewall_rule{};
    clear_flows();
    return 1;
}

uint32_t pkr_firewall_rule_count() { return count; }

int pkr_firewall_get_rule(uint32_t index, firewall_rule *rule) {
    if (index >= count || rule == nullptr) return 0;
    *rule = rules[index];
    return 1;
}

uint64_t pkr_firewall_allowed() { return allowed; }
uint64_t pkr_firewall_blocked() { return blocked; }

// ---- the decision -----------------------------------------------------------

// What the decision needs from one frame. The addresses point into the frame.
struct packet {
    uint8_t ip_version;
    uint8_t protocol;
    const uint8_t *source;
    const uint8_t *destination;
    uint32_t transport;      // offset of the TCP or UDP header
    uint32_t transport_length;
    uint16_t source_port;
    uint16_t destination_port;
    uint8_t flags;
};

static uint16_t be16(const uint8_t *p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

static int verdict() {
    ++allowed;
    return 1;
}

static int refuse() {
    ++blocked;
    return 0;
}

// length is at least 14. On success the IP header and the transport bytes
// [transport, transport + transport_length) all lie within length.
static bool read_ipv4(const uint8_t *frame, uint32_t length, packet &p) {
    if (length < 34) return false;
    if (frame[14] >> 4 != 4) return false;
    uint32_t header = 4u * (frame[14] & 0x0F);
    if (header < 20) return false;
    uint32_t total = be16(frame + 16);
    if (total < header || length < total + 14) return false;
    // More Fragments or an offset: the ports are not where they seem.
    if ((be16(frame + 20) & 0x3FFF) != 0) return false;
    p.ip_version = 4;
    p.protocol = frame[23];
    p.source = frame + 26;
    p.destination = frame + 30;
    p.transport = 14 + header;
    p.transport_length = total - header;
    return true;
}

static bool read_ipv6(const uint8_t *frame, uint32_t length, packet &p) {
    if (length < 54) return false;
    if (frame[14] >> 4 != 6) return false;
    uint32_t payload = be16(frame + 18);
    if (length < payload + 54) return false;
    uint8_t next = frame[20];
    // Extension headers are not walked, so whatever follows them is unknown.
    if (next == 0 || next == 43 || next == 44 || next == 50 || next == 51 || next == 60) return false;
    p.ip_version = 6;
    p.protocol = next;
    p.source = frame + 22;
    p.destination = frame + 38;
    p.transport = 54;
    p.transport_length = payload;
    return true;
}

// Reads only below transport + transport_length, which the IP checks bounded.
static bool read_transport(const uint8_t *frame, packet &p) {
    p.source_port = 0;
    p.destination_port = 0;
    p.flags = 0;
    const uint8_t *t = frame + p.transport;
    uint32_t l = p.transport_length;
    if (p.protocol == proto_tcp) {
        if (l < 20) return false;
        uint32_t data_offset = 4u * (t[12] >> 4);
        if (data_offset < 20 || data_offset > l) return false;
        p.flags = t[13];
    } else if (p.protocol == proto_udp) {
        if (l < 8) return false;
        uint32_t udp_length = be16(t + 4);
        if (udp_length < 8 || udp_length > l) return false;
    } else {
        return true;
    }
    p.source_port = be16(t);
    p.destination_port = be16(t + 2);
    return true;
}

static bool rule_matches(const firewall_rule &rule, uint32_t direction, const packet &p) {
    if (rule.active != 1) return false;
    if (rule.direction != 2 && rule.direction != direction) return false;
    if (rule.ip_version != 0 && rule.ip_version != p.ip_version) return false;
    if (rule.protocol != 0 && rule.protocol != p.protocol) return false;
    if (p.destination_port < rule.port_low) return false;
    return rule.port_high == 0 || p.destination_port <= rule.port_high;
}

static uint32_t word(const uint8_t *p) {
    uint32_t w;
    __builtin_memcpy(&w, p, 4);
    return w;
}

// Word at a time and unrolled: this compare runs up to twice per flow on
// every inbound answer.
static bool same_address(const uint8_t *a, const uint8_t *b, uint32_t bytes) {
    uint32_t differ = word(a) ^ word(b);
    if (bytes == 16)
        differ |= (word(a + 4) ^ word(b + 4)) | (word(a + 8) ^ word(b + 8)) | (word(a + 12) ^ word(b + 12));
    return differ == 0;
}

static bool live(const flow &f) {
    return f.stamp != 0 && f.stamp <= epoch && epoch - f.stamp <= flow_window;
}

// A live flow of this version and protocol whose local and remote ends are
// the given ones.
static flow *find_flow(uint8_t ip_version, uint8_t protocol, const uint8_t *local, const uint8_t *remote,
                       uint16_t local_port, uint16_t remote_port) {
    uint32_t bytes = ip_version == 4 ? 4 : 16;
    for (flow &f : flows) {
        if (f.local_port != local_port || f.remote_port != remote_port) continue;
        if (f.ip_version != ip_version || f.protocol != protocol || !live(f)) continue;
        if (!same_address(f.local_address, local, bytes)) continue;
        if (!same_address(f.remote_address, remote, bytes)) continue;
        return &f;
    }
    return nullptr;
}

static void remember_flow(uint8_t ip_version, uint8_t protocol, const uint8_t *source,
                          const uint8_t *destination, uint16_t source_port, uint16_t destination_port) {
    if (protocol != proto_tcp && protocol != proto_udp) return;
    flow *known = find_flow(ip_version, protocol, source, destination, source_port, destination_port);
    if (known != nullptr) {
        known->stamp = epoch;
        return;
    }
    // Free records have stamp 0 and go first; else the one refreshed longest ago.
    flow *oldest = &flows[0];
    for (flow &f : flows)
        if (f.stamp < oldest->stamp) oldest = &f;
    uint32_t bytes = ip_version == 4 ? 4 : 16;
    oldest->ip_version = ip_version;
    oldest->protocol = protocol;
    __builtin_memcpy(oldest->local_address, source, bytes);
    __builtin_memcpy(oldest->remote_address, destination, bytes);
    oldest->local_port = source_port;
    oldest->remote_port = destination_port;
    oldest->stamp = epoch;
}

static void remember(const packet &p) {
    remember_flow(p.ip_version, p.protocol, p.source, p.destination, p.source_port, p.destination_port);
}

// Router and neighbour discovery, which a host must hear before any flow
// exists. Hop limit 255 proves the sender is on the link.
static bool neighbour_discovery(const uint8_t *frame, const packet &p) {
    // Payload of at least 8 puts bytes 54 and 55 inside the frame.
    if (p.transport_length < 8) return false;
    if (frame[21] != 255 || frame[55] != 0) return false;
    uint8_t type = frame[54];
    if (type == 133 || type == 135 || type == 136) return true;
    bool link_local = p.source[0] == 0xFE && (p.source[1] & 0xC0) == 0x80;
    return type == 134 && link_local;
}

int pkr_firewall_check(uint32_t direction, const uint8_t *frame, uint32_t length) {
    if (enabled == 0) return verdict();
    if (length <= 13 || direction > pkr_firewall_outbound || frame == nullptr) return refuse();
    ++epoch;

    uint16_t ethertype = be16(frame + 12);
    if (ethertype == ethertype_arp) return profile == pkr_firewall_strict ? refuse() : verdict();
    packet p;
    if (ethertype == ethertype_ipv4) {
        if (!read_ipv4(frame, length, p)) return refuse();
    } else if (ethertype == ethertype_ipv6) {
        if (!read_ipv6(frame, length, p)) return refuse();
    } else {
        return refuse();
    }
    if (!read_transport(frame, p)) return refuse();

    bool outbound = direction == pkr_firewall_outbound;
    for (uint32_t i = 0; i < count; ++i) {
        if (!rule_matches(rules[i], direction, p)) continue;
        if (rules[i].action != 1) return refuse();
        if (outbound) remember(p);
        return verdict();
    }

    if (profile == pkr_firewall_strict) return refuse();
    if (outbound) {
        remember(p);
        return verdict();
    }
    // An inbound connection request answers nothing.
    if (p.protocol == proto_tcp && (p.flags & (tcp_ack | tcp_rst)) == 0) return refuse();
    // An answer: its destination is our local end, its source the remote one.
    if (find_flow(p.ip_version, p.protocol, p.destination, p.source, p.destination_port, p.source_port) != nullptr)
        return verdict();
    if (p.ip_version == 4 && p.protocol == proto_udp)
        return p.source_port == 67 && p.destination_port == 68 ? verdict() : refuse();
    if (p.ip_version == 6 && p.protocol == proto_icmpv6 && neighbour_discovery(frame, p)) return verdict();
    return refuse();
}

// ---- the configuration image ------------------------------------------------

constexpr uint32_t image_header_bytes = 16;
constexpr uint32_t image_slot_bytes = 9;
constexpr uint32_t image_crc_offset = 12;
static_assert(image_header_bytes + pkr_firewall_max_rules * image_slot_bytes == pkr_firewall_image_bytes);

constexpr uint8_t image_magic[4] = {'P', 'F', 'W', '1'};

struct crc_table {
    uint32_t entry[256];
};

// The reflected CRC-32 of IEEE 802.3, polynomial 0xEDB88320, one byte a step.
static constexpr crc_table make_crc_table() {
    crc_table table{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table.entry[n] = c;
    }
    return table;
}

static constexpr crc_table crc = make_crc_table();

// CRC-32 of the image with its own checksum field taken as zero.
static uint32_t image_crc(const uint8_t *image) {
    uint32_t c = 0xFFFFFFFFu;
    for (uint32_t i = 0; i < pkr_firewall_image_bytes; ++i) {
        uint8_t byte = (i >= image_crc_offset && i < image_crc_offset + 4) ? 0 : image[i];
        c = crc.entry[(c ^ byte) & 0xFF] ^ (c >> 8);
    }
    return c ^ 0xFFFFFFFFu;
}

int pkr_firewall_export_config(uint8_t *out, uint32_t capacity) {
    if (out == nullptr || capacity < pkr_firewall_image_bytes) return 0;
    __builtin_memset(out, 0, pkr_firewall_image_bytes);
    __builtin_memcpy(out, image_magic, 4);
    out[4] = static_cast<uint8_t>(profile);
    out[5] = static_cast<uint8_t>(enabled);
    out[6] = static_cast<uint8_t>(count);
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t *slot = out + image_header_bytes + i * image_slot_bytes;
        slot[0] = rules[i].direction;
        slot[1] = rules[i].action;
        slot[2] = rules[i].ip_version;
        slot[3] = rules[i].protocol;
        store_u16(slot + 4, rules[i].port_low);
        store_u16(slot + 6, rules[i].port_high);
        slot[8] = rules[i].active;
    }
    store_u32(out + image_crc_offset, image_crc(out));
    return 1;
}

int pkr_firewall_import_config(const uint8_t *image, uint32_t length) {
    if (image == nullptr || length != pkr_firewall_image_bytes) return 0;
    if (__builtin_memcmp(image, image_magic, 4) != 0) return 0;
    uint32_t new_profile = image[4], new_enabled = image[5], n = image[6];
    if (new_profile > pkr_firewall_strict || new_enabled > 1 || n > pkr_firewall_max_rules || image[7] != 0)
        return 0;
    if (image_crc(image) != load_u32(image + image_crc_offset)) return 0;

    firewall_rule staged[pkr_firewall_max_rules];
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t *slot = image + image_header_bytes + i * image_slot_bytes;
        firewall_rule &rule = staged[i];
        rule.direction = slot[0];
        rule.action = slot[1];
        rule.ip_version = slot[2];
        rule.protocol = slot[3];
        rule.port_low = load_u16(slot + 4);
        rule.port_high = load_u16(slot + 6);
        rule.active = slot[8];
        if (!valid_rule(rule)) return 0;
    }

    for (uint32_t i = 0; i < pkr_firewall_max_rules; ++i) rules[i] = i < n ? staged[i] : firewall_rule{};
    count = n;
    profile = new_profile;
    enabled = new_enabled;
    clear_flows();
    return 1;
}
