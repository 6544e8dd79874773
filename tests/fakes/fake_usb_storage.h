// A USB stick for the fake xHCI controller: a RAM disk behind the bulk-only
// transport, answering command wrappers with SCSI as a real stick would
// (INQUIRY, TEST UNIT READY, REQUEST SENSE, READ CAPACITY(10), MODE SENSE(6),
// READ(10), WRITE(10), SYNCHRONIZE CACHE(10); anything else is an illegal
// request), halting an endpoint when it stalls until CLEAR_FEATURE clears it,
// and taking the bulk-only reset. It can be told to misbehave in the ways
// sticks do. A usb_device_model carries one through its storage member; the
// controller hands it every bulk TD and the requests meant for it.
#pragma once

#include <stdint.h>

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "fake_xhci.h"

namespace fake {

struct usb_storage_model {
    uint32_t sector_bytes = 512;
    std::vector<uint8_t> disk;  // the sectors, sector_bytes each

    // Faults: counts are of the commands (or stages) still to be hit.
    bool write_protect_bit = false;  // MODE SENSE says write-protected
    bool data_protect = false;       // writes fail with DATA PROTECT
    bool medium_error = false;       // reads and writes fail with MEDIUM ERROR
    bool knows_sync = true;          // false: SYNCHRONIZE CACHE is an illegal request
    bool knows_mode_sense = true;
    uint32_t unit_attentions = 0;  // commands failing with UNIT ATTENTION first
    uint32_t stalled_data = 0;     // data stages stalled (the command then fails: ABORTED COMMAND)
    uint32_t stalled_status = 0;   // status reads stalled (the wrapper stays for the next read)
    uint32_t phase_errors = 0;     // status wrappers with status 2
    uint32_t bad_signatures = 0;   // status wrappers with a wrong signature
    uint32_t wrong_tags = 0;       // status wrappers echoing another tag
    uint32_t silent_status = 0;    // status reads never answered (the host must give up waiting)
    uint32_t vanish_at = 0;        // pulled out when command wrapper number n arrives
    std::function<void(uint8_t operation)> on_command;  // at each command wrapper
    // Rewrites what a command came to (reply, status, sense) before its data
    // stage, and each status wrapper before it is sent: any answer at all.
    std::function<void(usb_storage_model &)> on_reply;
    std::function<void(uint8_t *csw)> on_status;

    // What the host did.
    std::vector<uint8_t> operations;  // each command's operation code, in order
    uint32_t resets = 0;              // bulk-only resets
    std::vector<uint16_t> halts_cleared;  // endpoint addresses of CLEAR_FEATURE(ENDPOINT_HALT)
    uint32_t crossings = 0;           // TRBs crossing a 64 KiB boundary
    uint32_t unchained_links = 0;     // links inside a TD without the chain bit
    uint32_t most_trbs = 0;           // the most TRBs one TD took
    struct endpoint_shape {
        uint32_t type, max_packet, burst;
        bool operator==(const endpoint_shape &) const = default;
    };
    std::map<uint32_t, endpoint_shape> endpoints;  // by DCI, as configure endpoint set them

    // The transport's state.
    enum class stage { command, data, status } at = stage::command;
    bool gone = false;
    bool halted_in = false, halted_out = false;
    // Transfers on each endpoint since CLEAR_FEATURE(ENDPOINT_HALT) started
    // its data toggle (sequence number) afresh: the controller must have
    // started its own afresh at the same point, or the next transfer fails.
    uint32_t since_clear_in = 0, since_clear_out = 0;
    uint32_t tag = 0, expected = 0, moved = 0;
    bool data_in = false;
    uint8_t status = 0;
    std::vector<uint8_t> reply;  // an IN data stage's bytes
    uint8_t op = 0;
    uint32_t lba = 0, count = 0;
    bool fail_data = false;  // the data stage stalls (a failed command with data to send)
    uint8_t sense_key = 0, asc = 0;
    uint32_t commands = 0;

    uint32_t sectors() const { return static_cast<uint32_t>(disk.size() / sector_bytes); }
};

// A stick of this many sectors (each filled with a pattern of its number).
std::shared_ptr<usb_storage_model> usb_stick(uint32_t sectors, uint32_t sector_bytes = 512);
// The device a stick sits in: descriptors of one bulk-only SCSI interface
// with bulk IN endpoint 1 and bulk OUT endpoint 2, their packets as the
// speed gives them (with SuperSpeed companions, burst 3).
usb_device_model usb_stick_device(uint32_t speed, std::shared_ptr<usb_storage_model> stick);

// For the controller: one bulk TD, as pieces, on a stick's IN or OUT
// endpoint. Returns how it ended.
struct bulk_piece {
    uint32_t address, length;
};
enum class bulk_end { done, stall, hang };
bulk_end usb_storage_transfer(usb_storage_model &m, bool in, uint32_t root_port, const std::vector<bulk_piece> &pieces,
                              uint32_t *moved);
// A control request to the stick; false when it is not one of the stick's
// (the controller answers it as for any device). stall says how it ended.
bool usb_storage_request(usb_storage_model &m, const usb_request &r, uint8_t *data, uint32_t room, bool *stall);

}  // namespace fake
