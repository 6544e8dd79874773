// The mass-storage class driver: the bulk-only transport (command wrapper,
// data, status wrapper, the recoveries it defines) and the SCSI commands of
// a stick over it. One device, static state, every command bounded: each
// transfer by the controller driver's wait, each command by a count of
// attempts.
#include "usb_storage.h"

#include "console.h"

namespace {

constexpr uint8_t descriptor_interface = 4, descriptor_endpoint = 5, descriptor_companion = 0x30;

// SCSI operation codes.
constexpr uint8_t op_test_unit_ready = 0x00, op_request_sense = 0x03, op_inquiry = 0x12, op_mode_sense6 = 0x1A,
                  op_read_capacity10 = 0x25, op_read10 = 0x28, op_write10 = 0x2A, op_synchronize_cache10 = 0x35;
// Sense keys.
constexpr int sense_no_sense = 0, sense_not_ready = 2, sense_medium_error = 3, sense_illegal_request = 5,
              sense_unit_attention = 6, sense_data_protect = 7, sense_aborted = 0x0B;

// Bulk-only class requests: the reset that puts the device back to
// waiting for a command wrapper.
constexpr uint8_t class_to_interface = 0x21, request_bot_reset = 0xFF;

// A command that fails with a sense key worth another try (a unit
// attention after power-on or a medium change, not ready while spinning
// up, aborted) is sent this many times at most.
constexpr uint32_t command_attempts = 4;
// TEST UNIT READY rounds at start, for a stick still becoming ready.
constexpr uint32_t ready_rounds = 3;
// Commands in a row that end in a transport failure before the device is
// given up.
constexpr uint32_t failures_allowed = 3;
constexpr uint32_t sense_bytes = 18, inquiry_bytes = 36, mode_sense_bytes = 192;
constexpr uint32_t chunk_sectors = pkr_usb_storage_chunk_bytes / pkr_usb_storage_sector_bytes;

// What a command came to.
enum class outcome { passed, failed, transport, gone };

struct storage_state {
    bool taken;  // a device is kept (a second one is left alone)
    bool ready;
    bool gone;
    bool read_only;
    bool failed;
    const pkr_usb_storage_bus *bus;
    uint8_t interface;
    uint32_t tag;
    uint32_t sectors;
    uint32_t failures;  // transport failures in a row
    bool medium_logged;
};

storage_state state;
// Counts the sticks set up, so that a user of the sectors can tell that the
// device behind them changed (pulled out and another, or the same, put in).
uint32_t attached_count;

// The device reads and writes these: static, so their addresses are
// physical ones below 4 GiB.
alignas(64) uint8_t cbw_buffer[64];
alignas(64) uint8_t csw_buffer[64];
// Sense data has its own: a command retried after REQUEST SENSE still
// finds its data (a write's) where it left it.
alignas(64) uint8_t sense_buffer[64];
alignas(4096) uint8_t data_buffer[pkr_usb_storage_chunk_bytes];

uint32_t load_le32(const uint8_t *b) { return b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24; }
uint32_t load_be32(const uint8_t *b) { return static_cast<uint32_t>(b[0]) << 24 | b[1] << 16 | b[2] << 8 | b[3]; }
void store_be32(uint8_t *b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}


void give_up() {
    if (state.failed) return;
    state.failed = true;
    state.ready = false;
    i386_log32("[boot32] usb-storage-failed\n");
}

void mark_read_only() {
    if (state.read_only) return;
    state.read_only = true;
    i386_log32("[boot32] usb-storage-read-only\n");
}

void mark_gone() {
    state.gone = true;
    state.ready = false;
}

// The reset recovery: the class reset, then the halt cleared on both
// endpoints. A device that does not take it is given up.
void reset_recovery() {
    const pkr_usb_storage_bus &bus = *state.bus;
    if (!bus.request(bus.context, class_to_interface, request_bot_reset, 0, 0) || !bus.clear_halt(bus.context, true) ||
        !bus.clear_halt(bus.context, false)) {
        give_up();
    }
}

// Reads the status wrapper; a stall is cleared and the read tried once more.
pkr_usb_bulk_result read_csw(uint32_t *got) {
    const pkr_usb_storage_bus &bus = *state.bus;
    pkr_usb_bulk_result r = pkr_usb_bulk_stall;
    for (int attempt = 0; attempt < 2 && r == pkr_usb_bulk_stall; ++attempt) {
        for (uint32_t i = 0; i < sizeof csw_buffer; ++i) csw_buffer[i] = 0;
        r = bus.bulk(bus.context, true, csw_buffer, sizeof(pkr_usb_csw), got);
        if (r == pkr_usb_bulk_stall && !bus.clear_halt(bus.context, true)) return pkr_usb_bulk_error;
    }
    return r;
}

// One command through the bulk-only transport: wrapper, data stage (length
// bytes of data, in or out), status. A stalled data stage is cleared
// and the status read; a stalled wrapper, an invalid status or a phase error
// calls for the reset recovery. residue is what the data stage fell short.
outcome transport(const uint8_t *cb, uint8_t cb_length, bool in, uint8_t *data, uint32_t length, uint32_t *residue) {
    if (state.gone || state.failed) return state.gone ? outcome::gone : outcome::transport;
    const pkr_usb_storage_bus &bus = *state.bus;
    pkr_usb_cbw cbw{};
    cbw.signature = pkr_usb_cbw_signature;
    cbw.tag = ++state.tag;
    cbw.data_length = length;
    cbw.flags = in ? 0x80 : 0x00;
    cbw.lun = 0;
    cbw.cb_length = cb_length;
    for (uint32_t i = 0; i < cb_length && i < sizeof cbw.cb; ++i) cbw.cb[i] = cb[i];
    const uint8_t *raw = reinterpret_cast<const uint8_t *>(&cbw);
    for (uint32_t i = 0; i < sizeof cbw; ++i) cbw_buffer[i] = raw[i];

    uint32_t done = 0;
    pkr_usb_bulk_result r = bus.bulk(bus.context, false, cbw_buffer, sizeof cbw, &done);
    if (r == pkr_usb_bulk_gone) return mark_gone(), outcome::gone;
    if (r != pkr_usb_bulk_ok || done != sizeof cbw) {
        reset_recovery();
        return outcome::transport;
    }
    uint32_t moved = 0;
    if (length) {
        r = bus.bulk(bus.context, in, data, length, &moved);
        if (r == pkr_usb_bulk_gone) return mark_gone(), outcome::gone;
        if (r == pkr_usb_bulk_error) {
            reset_recovery();
            return outcome::transport;
        }
        if (r == pkr_usb_bulk_stall && !bus.clear_halt(bus.context, in)) {
            reset_recovery();
            return outcome::transport;
        }
        if (moved > length) moved = length;
    }
    uint32_t got = 0;
    r = read_csw(&got);
    if (r == pkr_usb_bulk_gone) return mark_gone(), outcome::gone;
    pkr_usb_csw csw;
    if (r != pkr_usb_bulk_ok || !pkr_usb_check_csw(csw_buffer, got, cbw.tag, length, &csw) || csw.status == 2) {
        reset_recovery();
        return outcome::transport;
    }
    const uint32_t short_by = length - moved;
    *residue = csw.residue > short_by ? csw.residue : short_by;
    return csw.status == 0 ? outcome::passed : outcome::failed;
}

// The sense key after a failed command, or -1 when REQUEST SENSE did not
// give one.
int request_sense() {
    const uint8_t cb[6] = {op_request_sense, 0, 0, 0, sense_bytes, 0};
    uint32_t residue = 0;
    for (uint32_t i = 0; i < sense_bytes; ++i) sense_buffer[i] = 0;
    if (transport(cb, sizeof cb, true, sense_buffer, sense_bytes, &residue) != outcome::passed) return -1;
    return pkr_scsi_sense_key(sense_buffer, sense_bytes - residue);
}

// A SCSI command with retries, its data in data_buffer: 0 when it passed (residue set), the sense key
// (1..15) when it failed for good, -1 on a transport failure or a device
// gone. A device whose commands keep failing in transport is given up.
int command(const uint8_t *cb, uint8_t cb_length, bool in, uint32_t length, uint32_t *residue) {
    int last = -1;
    for (uint32_t attempt = 0; attempt < command_attempts; ++attempt) {
        if (state.gone || state.failed) return -1;
        *residue = 0;
        const outcome o = transport(cb, cb_length, in, data_buffer, length, residue);
        if (o == outcome::gone) return -1;
        if (o == outcome::transport) {
            last = -1;
            if (++state.failures >= failures_allowed) give_up();
            continue;
        }
        state.failures = 0;
        if (o == outcome::passed) return 0;
        const int key = request_sense();
        if (key < 0) {
            last = -1;
            continue;
        }
        last = key == 0 ? sense_aborted : key;
        if (key != sense_unit_attention && key != sense_not_ready && key != sense_aborted && key != sense_no_sense) {
            return last;
        }
    }
    return last;
}

void note_medium_error() {
    if (state.medium_logged) return;
    state.medium_logged = true;
    i386_log32("[boot32] usb-storage-medium-error\n");
}

// READ(10) or WRITE(10) of up to a chunk through data_buffer.
int transfer(uint8_t op, uint32_t lba, uint32_t count) {
    uint8_t cb[10] = {op, 0, 0, 0, 0, 0, 0, static_cast<uint8_t>(count >> 8), static_cast<uint8_t>(count), 0};
    store_be32(cb + 2, lba);
    uint32_t residue = 0;
    const int r = command(cb, sizeof cb, op == op_read10, count * pkr_usb_storage_sector_bytes, &residue);
    if (r == 0 && residue == 0) return 0;
    if (r == sense_medium_error) {
        note_medium_error();
        if (op == op_write10) mark_read_only();
    }
    if (r == sense_data_protect && op == op_write10) mark_read_only();
    return -1;
}

bool usable(uint32_t lba, uint32_t count) {
    return state.ready && lba <= state.sectors && count <= state.sectors - lba;
}

}  // namespace

int pkr_usb_parse_storage_configuration(const uint8_t *bytes, uint32_t size, pkr_usb_storage_interface *out) {
    if (!bytes || size < 9 || bytes[0] < 9 || bytes[1] != 2) return 0;
    uint32_t end = bytes[2] | bytes[3] << 8;
    if (end > size) end = size;
    pkr_usb_storage_interface found{};
    found.value = bytes[5];
    bool inside = false;  // within a mass-storage interface's descriptors
    uint8_t *last_burst = nullptr;
    for (uint32_t at = bytes[0]; at + 2 <= end;) {
        const uint8_t length = bytes[at], type = bytes[at + 1];
        if (length < 2 || at + length > end) break;
        const uint8_t *d = bytes + at;
        if (type == descriptor_interface && length >= 9) {
            if (inside && found.in && found.out) break;
            inside = d[3] == 0 && d[5] == pkr_usb_class_storage && d[6] == pkr_usb_storage_scsi &&
                     d[7] == pkr_usb_storage_bot;
            found.interface = d[2];
            found.in = found.out = 0;
            last_burst = nullptr;
        } else if (type == descriptor_endpoint && length >= 7 && inside) {
            last_burst = nullptr;
            const uint8_t number = d[2] & 0x0F;
            const uint16_t packet = static_cast<uint16_t>((d[4] | d[5] << 8) & 0x7FF);
            if ((d[3] & 3) == 2 && number != 0 && packet != 0) {
                if ((d[2] & 0x80) && !found.in) {
                    found.in = number;
                    found.in_packet = packet;
                    found.in_burst = 0;
                    last_burst = &found.in_burst;
                } else if (!(d[2] & 0x80) && !found.out) {
                    found.out = number;
                    found.out_packet = packet;
                    found.out_burst = 0;
                    last_burst = &found.out_burst;
                }
            }
        } else if (type == descriptor_companion && length >= 6 && last_burst) {
            *last_burst = d[2] <= 15 ? d[2] : 15;
            last_burst = nullptr;
        }
        at += length;
    }
    if (!inside || !found.in || !found.out) return 0;
    *out = found;
    return 1;
}

int pkr_usb_check_csw(const uint8_t *bytes, uint32_t got, uint32_t tag, uint32_t data_length, pkr_usb_csw *out) {
    if (got != sizeof(pkr_usb_csw)) return 0;
    pkr_usb_csw csw;
    csw.signature = load_le32(bytes);
    csw.tag = load_le32(bytes + 4);
    csw.residue = load_le32(bytes + 8);
    csw.status = bytes[12];
    if (csw.signature != pkr_usb_csw_signature || csw.tag != tag || csw.status > 2) return 0;
    if (csw.status != 2 && csw.residue > data_length) return 0;
    *out = csw;
    return 1;
}

int pkr_scsi_sense_key(const uint8_t *bytes, uint32_t got) {
    if (got < 2) return -1;
    const uint8_t code = bytes[0] & 0x7F;
    if (code == 0x70 || code == 0x71) return got >= 3 ? bytes[2] & 0x0F : -1;
    if (code == 0x72 || code == 0x73) return bytes[1] & 0x0F;
    return -1;
}

int pkr_scsi_capacity(const uint8_t *bytes, uint32_t got, uint32_t *sectors, uint32_t *sector_bytes) {
    if (got < 8) return 0;
    const uint32_t last = load_be32(bytes);
    *sectors = last == 0xFFFFFFFFu ? last : last + 1;
    *sector_bytes = load_be32(bytes + 4);
    return 1;
}

int pkr_usb_storage_attach(const pkr_usb_storage_bus *bus, const pkr_usb_storage_interface &interface) {
    state = {};
    state.taken = true;
    state.bus = bus;
    state.interface = interface.interface;
    uint32_t residue = 0;

    const uint8_t inquiry[6] = {op_inquiry, 0, 0, 0, inquiry_bytes, 0};
    if (command(inquiry, sizeof inquiry, true, inquiry_bytes, &residue) != 0) {
        give_up();
        state.taken = false;
        return 0;
    }
    // A stick reports a unit attention (power-on) or not ready (spinning
    // up) first; commands retry those, and TEST UNIT READY gets some rounds.
    const uint8_t ready[6] = {op_test_unit_ready, 0, 0, 0, 0, 0};
    int unit = -1;
    for (uint32_t round = 0; round < ready_rounds && unit != 0 && !state.failed && !state.gone; ++round) {
        unit = command(ready, sizeof ready, false, 0, &residue);
    }
    const uint8_t capacity[10] = {op_read_capacity10, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    uint32_t sectors = 0, sector_bytes = 0;
    if (unit != 0 || command(capacity, sizeof capacity, true, 8, &residue) != 0 ||
        !pkr_scsi_capacity(data_buffer, 8 - residue, &sectors, &sector_bytes) || sectors == 0) {
        give_up();
        state.taken = false;
        return 0;
    }
    if (sector_bytes != pkr_usb_storage_sector_bytes) {
        i386_log_value("[boot32] usb-storage-sector-size-refused bytes=", sector_bytes);
        state.taken = false;
        return 0;
    }
    state.sectors = sectors;
    // The write-protect bit of the mode parameter header; a device that does
    // not know the command is taken as writable until a write says otherwise.
    const uint8_t mode[6] = {op_mode_sense6, 0, 0x3F, 0, mode_sense_bytes, 0};
    for (uint32_t i = 0; i < 4; ++i) data_buffer[i] = 0;
    const bool protect = command(mode, sizeof mode, true, mode_sense_bytes, &residue) == 0 &&
                         mode_sense_bytes - residue >= 4 && (data_buffer[2] & 0x80);
    if (state.failed || state.gone) {
        state.taken = false;
        return 0;
    }
    state.ready = true;
    ++attached_count;
    i386_log_value("[boot32] usb-storage-ready sectors=", sectors);
    if (protect) mark_read_only();
    return 1;
}

bool pkr_usb_storage_taken() { return state.taken; }

void pkr_usb_storage_detach() {
    if (!state.taken) return;
    mark_gone();
    state.taken = false;
    i386_log32("[boot32] usb-storage-gone\n");
}

void pkr_usb_storage_reset() { state = {}; }

bool i386_usb_storage_ready() { return state.ready; }
uint32_t i386_usb_storage_generation() { return attached_count; }
uint32_t i386_usb_storage_sectors() { return state.ready ? state.sectors : 0; }
bool i386_usb_storage_read_only() { return state.read_only; }

int i386_usb_storage_read(uint32_t lba, uint32_t count, uint8_t *buffer) {
    if (!usable(lba, count) || (count && !buffer)) return -1;
    while (count) {
        const uint32_t n = count < chunk_sectors ? count : chunk_sectors;
        if (transfer(op_read10, lba, n) != 0) return -1;
        for (uint32_t i = 0; i < n * pkr_usb_storage_sector_bytes; ++i) buffer[i] = data_buffer[i];
        buffer += n * pkr_usb_storage_sector_bytes;
        lba += n;
        count -= n;
    }
    return 0;
}

int i386_usb_storage_write(uint32_t lba, uint32_t count, const uint8_t *buffer) {
    if (!usable(lba, count) || state.read_only || (count && !buffer)) return -1;
    while (count) {
        const uint32_t n = count < chunk_sectors ? count : chunk_sectors;
        for (uint32_t i = 0; i < n * pkr_usb_storage_sector_bytes; ++i) data_buffer[i] = buffer[i];
        if (transfer(op_write10, lba, n) != 0) return -1;
        buffer += n * pkr_usb_storage_sector_bytes;
        lba += n;
        count -= n;
    }
    return 0;
}

int i386_usb_storage_sync() {
    if (!state.ready) return -1;
    const uint8_t cb[10] = {op_synchronize_cache10, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    uint32_t residue = 0;
    const int r = command(cb, sizeof cb, false, 0, &residue);
    // A stick without a write cache may not know the command: nothing is
    // then waiting to be written.
    return r == 0 || r == sense_illegal_request ? 0 : -1;
}

int i386_usb_storage_disk_read(void *, uint32_t lba, uint32_t count, uint8_t *buffer) {
    return i386_usb_storage_read(lba, count, buffer);
}
int i386_usb_storage_disk_write(void *, uint32_t lba, uint32_t count, const uint8_t *buffer) {
    return i386_usb_storage_write(lba, count, buffer);
}
int i386_usb_storage_disk_sync(void *) { return i386_usb_storage_sync(); }
