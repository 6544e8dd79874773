// Firewall engine: an ordered table of up to 64 rules, an on/off switch, a
// profile and two counters; the decision on Ethernet II frames with a memory
// of 64 outbound flows; and the 592-byte "PFW1" configuration image.
#pragma once

#include <stddef.h>
#include <stdint.h>

constexpr uint32_t pkr_firewall_max_rules = 64;
constexpr uint32_t pkr_firewall_max_flows = 64;
constexpr uint32_t pkr_firewall_image_bytes = 592;

// Directions of a frame and of a rule.
constexpr uint32_t pkr_firewall_inbound = 0;
constexpr uint32_t pkr_firewall_outbound = 1;
constexpr uint32_t pkr_firewall_both = 2;  // rules only

// Profile 3 lets in nothing that no rule allows; 0 to 2 share the defaults.
constexpr uint32_t pkr_firewall_strict = 3;

struct firewall_rule {
    uint8_t direction;   // 0 inbound, 1 outbound, 2 both
    uint8_t action;      // 1 allow, 0 block
    uint8_t ip_version;  // 0 any, 4, 6
    uint8_t protocol;    // 0 any, else the IP protocol / next header
    uint16_t port_low;   // destination ports; 0..0 means any port
    uint16_t port_high;
    uint8_t active;      // 0 keeps the rule in the table but skips it
};
static_assert(sizeof(firewall_rule) == 10);
static_assert(offsetof(firewall_rule, direction) == 0);
static_assert(offsetof(firewall_rule, action) == 1);
static_assert(offsetof(firewall_rule, ip_version) == 2);
static_assert(offsetof(firewall_rule, protocol) == 3);
static_assert(offsetof(firewall_rule, port_low) == 4);
static_assert(offsetof(firewall_rule, port_high) == 6);
static_assert(offsetof(firewall_rule, active) == 8);

// One remembered outbound TCP or UDP connection, seen from this host.
struct flow {
    uint8_t ip_version;          // 4 or 6
    uint8_t protocol;            // 6 or 17
    uint8_t local_address[16];   // IPv4 uses the first 4 bytes
    uint8_t remote_address[16];
    uint16_t local_port;
    uint16_t remote_port;
    uint64_t stamp;              // epoch of the last outbound frame; 0 is free
};
static_assert(sizeof(flow) == 48);
static_assert(offsetof(flow, ip_version) == 0);
static_assert(offsetof(flow, protocol) == 1);
static_assert(offsetof(flow, local_address) == 2);
static_assert(offsetof(flow, remote_address) == 18);
static_assert(offsetof(flow, local_port) == 34);
static_assert(offsetof(flow, remote_port) == 36);
static_assert(offsetof(flow, stamp) == 40);

// Empties the rules, zeroes the counters and flows, switch on, profile 1.
void pkr_firewall_reset();
// Any non-zero value is on; a real change forgets every flow.
void pkr_firewall_enable(int on);
uint32_t pkr_firewall_enabled();
// Values above 3 are ignored; a real change forgets every flow.
void pkr_firewall_set_profile(uint32_t profile);
uint32_t pkr_firewall_profile();
// Appends a valid rule at the end of the evaluation order; 0 when refused.
int pkr_firewall_add_rule(firewall_rule rule);
// Removes one rule, keeping the order of the others; 0 when refused.
int pkr_firewall_remove_rule(uint32_t index);
uint32_t pkr_firewall_rule_count();
int pkr_firewall_get_rule(uint32_t index, firewall_rule *rule);
uint64_t pkr_firewall_allowed();
uint64_t pkr_firewall_blocked();

// 1 allow, 0 block for one frame travelling in direction (0 in, 1 out); reads
// only the first length bytes and counts the outcome.
int pkr_firewall_check(uint32_t direction, const uint8_t *frame, uint32_t length);

// Writes exactly 592 bytes of image; 0 when the buffer is null or too small.
int pkr_firewall_export_config(uint8_t *out, uint32_t capacity);
// Takes a whole valid 592-byte image or changes nothing.
int pkr_firewall_import_config(const uint8_t *image, uint32_t length);
