// The fake stick: bulk-only transport and SCSI over a RAM disk.
#include "fake_usb_storage.h"

#include <string.h>

#include <algorithm>

namespace fake {

namespace {

uint8_t *bytes_at(uint32_t address) { return reinterpret_cast<uint8_t *>(static_cast<uintptr_t>(address)); }

uint32_t be32(const uint8_t *b) { return static_cast<uint32_t>(b[0]) << 24 | b[1] << 16 | b[2] << 8 | b[3]; }
void put_be32(uint8_t *b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}
void put_le32(uint8_t *b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The sense stays in m until REQUEST SENSE fetches it or another failure replaces it; a command
// that succeeds does not clear it.
void fail(usb_storage_model &m, uint8_t key, uint8_t asc) {
    m.status = 1;
    m.sense_key = key;
    m.asc = asc;
    m.reply.clear();
}

// Carries out a command wrapper's command block; the data stage and the
// status follow from what it leaves in m.
void execute(usb_storage_model &m, const uint8_t *cb) {
    m.op = cb[0];
    m.status = 0;
    m.reply.clear();
    m.fail_data = false;
    // INQUIRY and REQUEST SENSE get through a pending attention without using it up. With
    // unit_attentions at 2, two TEST UNIT READY commands fail and the third succeeds, however many
    // REQUEST SENSE commands come between.
    if (m.op != 0x03 && m.op != 0x12 && m.unit_attentions) {
        --m.unit_attentions;
        fail(m, 6, 0x29);  // power on or reset occurred
        return;
    }
    switch (m.op) {
    case 0x00:  // TEST UNIT READY
        break;
    case 0x03: {  // REQUEST SENSE, fixed format
        m.reply.assign(18, 0);
        m.reply[0] = 0x70;
        m.reply[2] = m.sense_key;
        m.reply[7] = 10;
        m.reply[12] = m.asc;
        // Sense is handed out once: a second REQUEST SENSE in a row reports key 0.
        m.sense_key = m.asc = 0;
        break;
    }
    case 0x12:  // INQUIRY: a direct-access device
        // Byte 4 counts the bytes after itself: 8 header bytes and 28 of text make 36, which is 5
        // + 31.
        m.reply = {0, 0x80, 0x04, 0x02, 31, 0, 0, 0};
        for (const char *p = "FAKE    RAM STICK       0001"; *p; ++p) m.reply.push_back(static_cast<uint8_t>(*p));
        break;
    case 0x1A:  // MODE SENSE(6): the header only
        if (!m.knows_mode_sense) return fail(m, 5, 0x20);
        m.reply = {3, 0, static_cast<uint8_t>(m.write_protect_bit ? 0x80 : 0), 0};
        break;
    case 0x25:  // READ CAPACITY(10)
        m.reply.assign(8, 0);
        // The reply carries the last sector's number, not the count: a stick of 2048 sectors
        // answers 2047.
        put_be32(m.reply.data(), m.sectors() - 1);
        put_be32(m.reply.data() + 4, m.sector_bytes);
        break;
    case 0x28:    // READ(10)
    case 0x2A: {  // WRITE(10)
        m.lba = be32(cb + 2);
        m.count = static_cast<uint32_t>(cb[7] << 8 | cb[8]);
        // The sum is made in 64 bits because sector 0xFFFFFFFF with count 1 would wrap to 0 in 32
        // and pass. A transfer ending exactly at the last sector is accepted.
        if (static_cast<uint64_t>(m.lba) + m.count > m.sectors()) return fail(m, 5, 0x21);
        if (m.medium_error) return fail(m, 3, m.op == 0x28 ? 0x11 : 0x0C);
        if (m.op == 0x2A && m.data_protect) return fail(m, 7, 0x27);
        // Only a read has its bytes ready here. A write is merely checked, and its data stage uses
        // the lba and count kept in m.
        if (m.op == 0x28) {
            const auto from = m.disk.begin() + static_cast<ptrdiff_t>(m.lba) * m.sector_bytes;
            m.reply.assign(from, from + static_cast<ptrdiff_t>(m.count) * m.sector_bytes);
        }
        break;
    }
    case 0x35:  // SYNCHRONIZE CACHE(10)
        if (!m.knows_sync) return fail(m, 5, 0x20);
        break;
    default:
        fail(m, 5, 0x20);  // invalid command operation code
    }
}

bulk_end stall(usb_storage_model &m, bool in) {
    (in ? m.halted_in : m.halted_out) = true;
    return bulk_end::stall;
}

}  // namespace

std::shared_ptr<usb_storage_model> usb_stick(uint32_t sectors, uint32_t sector_bytes) {
    auto m = std::make_shared<usb_storage_model>();
    m->sector_bytes = sector_bytes;
    m->disk.resize(static_cast<size_t>(sectors) * sector_bytes);
    for (uint32_t s = 0; s < sectors; ++s) {
        // Byte 3 of sector 2 is 2 * 7 + 3 = 17. Values wrap at 256, so sectors 256 apart hold the
        // same bytes.
        for (uint32_t i = 0; i < sector_bytes; ++i) m->disk[static_cast<size_t>(s) * sector_bytes + i] = static_cast<uint8_t>(s * 7 + i);
    }
    return m;
}

usb_device_model usb_stick_device(uint32_t speed, std::shared_ptr<usb_storage_model> stick) {
    const bool super = speed == 4;
    const uint16_t packet = super ? 1024 : speed == 3 ? 512 : 64;
    // SuperSpeed gives this size as a power of two, so 9 means 512 bytes; the other speeds give it
    // in bytes.
    const uint8_t packet0 = super ? 9 : speed == 3 ? 64 : 8;
    std::vector<uint8_t> device{18, 1, 0x00, static_cast<uint8_t>(super ? 3 : 2), 0, 0, 0, packet0, 0x81, 0x07, 0x55, 0x55,
                                1, 1, 2, 3, 0, 1};
    std::vector<uint8_t> config{9, 2, 0, 0, 1, 1, 0, 0x80, 50, 9, 4, 0, 0, 2, 0x08, 0x06, 0x50, 0};
    for (uint8_t address : {0x81, 0x02}) {
        config.insert(config.end(), {7, 5, address, 2, static_cast<uint8_t>(packet), static_cast<uint8_t>(packet >> 8), 0});
        if (super) config.insert(config.end(), {6, 0x30, 3, 0, 0, 0});
    }
    // The length is 32 bytes, or 44 with the companions, so the high byte in config[3] stays 0.
    config[2] = static_cast<uint8_t>(config.size());
    usb_device_model d{speed, device, config, true};
    d.storage = std::move(stick);
    return d;
}

bulk_end usb_storage_transfer(usb_storage_model &m, bool in, uint32_t root_port, const std::vector<bulk_piece> &pieces,
                              uint32_t *moved) {
    *moved = 0;
    if (m.gone) return bulk_end::hang;
    m.most_trbs = std::max<uint32_t>(m.most_trbs, static_cast<uint32_t>(pieces.size()));
    uint32_t total = 0;
    for (const bulk_piece &p : pieces) {
        // A piece that ends exactly on the boundary does not count: offset 0xFFF0 with length 0x10
        // fits, with 0x20 it crosses.
        if ((p.address & 0xFFFF) + p.length > 0x10000) ++m.crossings;
        total += p.length;
    }
    // This comes before the stage switch, so a transfer refused by a halt leaves m.at alone and
    // can be repeated once the halt is cleared.
    if (in ? m.halted_in : m.halted_out) return bulk_end::stall;
    // Copies between the TD's pieces and a flat range.
    auto gather = [&](std::vector<uint8_t> &out) {
        for (const bulk_piece &p : pieces) out.insert(out.end(), bytes_at(p.address), bytes_at(p.address) + p.length);
    };
    auto scatter = [&](const uint8_t *from, uint32_t n) {
        for (const bulk_piece &p : pieces) {
            const uint32_t k = std::min(n, p.length);
            memcpy(bytes_at(p.address), from, k);
            from += k;
            n -= k;
        }
    };

    switch (m.at) {
    case usb_storage_model::stage::command: {
        std::vector<uint8_t> cbw;
        gather(cbw);
        if (in || cbw.size() != 31 || cbw[0] != 'U' || cbw[1] != 'S' || cbw[2] != 'B' || cbw[3] != 'C' || cbw[14] == 0 ||
            cbw[14] > 16) {
            // Not a valid wrapper: both endpoints halt until the reset recovery.
            m.halted_in = m.halted_out = true;
            return bulk_end::stall;
        }
        ++m.commands;
        // Recorded before the vanish check, so the command at which the stick disappears is listed
        // though it is never executed.
        m.operations.push_back(cbw[15]);
        if (m.vanish_at && m.commands == m.vanish_at) {
            m.gone = true;
            xhci_unplug(root_port);
            return bulk_end::hang;
        }
        if (m.on_command) m.on_command(cbw[15]);
        m.tag = cbw[4] | cbw[5] << 8 | cbw[6] << 16 | static_cast<uint32_t>(cbw[7]) << 24;
        m.expected = cbw[8] | cbw[9] << 8 | cbw[10] << 16 | static_cast<uint32_t>(cbw[11]) << 24;
        m.data_in = cbw[12] & 0x80;
        m.moved = 0;
        execute(m, &cbw[15]);
        // The hook must run before fail_data is worked out: a status it sets to 1 makes an IN
        // stage stall, and one it sets back to 0 lets its reply go out.
        if (m.on_reply) m.on_reply(m);
        m.fail_data = m.status != 0 && m.data_in;  // nothing to send: the IN stage stalls
        // Only a command that succeeded and expects data uses up a stalled_data count. It covers
        // OUT stages too, whereas an ordinary failed write has its data accepted and dropped.
        if (m.status == 0 && m.expected && m.stalled_data) {
            --m.stalled_data;
            fail(m, 0x0B, 0x47);  // aborted command
            m.fail_data = true;
        }
        m.at = m.expected ? usb_storage_model::stage::data : usb_storage_model::stage::status;
        *moved = 31;
        return bulk_end::done;
    }
    case usb_storage_model::stage::data: {
        if (in != m.data_in) return stall(m, in);
        // Moved on before the possible stall, so that after CLEAR_FEATURE the next IN transfer
        // reads the status wrapper.
        m.at = usb_storage_model::stage::status;
        if (m.fail_data) return stall(m, in);
        if (in) {
            // A READ CAPACITY wrapper expecting 512 bytes gets the 8 there are, and the status
            // then reports a residue of 504.
            const uint32_t n = std::min<uint32_t>({total, m.expected, static_cast<uint32_t>(m.reply.size())});
            scatter(m.reply.data(), n);
            m.moved = n;
            *moved = n;
            return bulk_end::done;
        }
        std::vector<uint8_t> data;
        gather(data);
        const uint32_t n = std::min<uint32_t>(total, m.expected);
        m.moved = n;
        if (m.op == 0x2A && m.status == 0) {
            // Held to the sectors execute checked against the disk's end, even when the wrapper
            // announces more bytes.
            const uint32_t bytes = std::min<uint32_t>(n, m.count * m.sector_bytes);
            memcpy(m.disk.data() + static_cast<size_t>(m.lba) * m.sector_bytes, data.data(), bytes);
        }
        *moved = n;
        return bulk_end::done;
    }
    case usb_storage_model::stage::status: {
        if (!in) return stall(m, in);
        // Neither a stalled nor a silent status read changes m.at, so the wrapper is still due at
        // the next read.
        if (m.stalled_status) {
            --m.stalled_status;
            return stall(m, in);
        }
        if (m.silent_status) {
            --m.silent_status;
            return bulk_end::hang;
        }
        uint8_t csw[13] = {'U', 'S', 'B', 'S'};
        if (m.bad_signatures) {
            --m.bad_signatures;
            csw[3] = 'X';
        }
        put_le32(csw + 4, m.wrong_tags ? (--m.wrong_tags, m.tag + 1) : m.tag);
        put_le32(csw + 8, m.expected - m.moved);
        csw[12] = m.status;
        if (m.phase_errors) {
            --m.phase_errors;
            csw[12] = 2;
        }
        // Called after the counted faults, so the hook has the last word on all 13 bytes.
        if (m.on_status) m.on_status(csw);
        m.at = usb_storage_model::stage::command;
        const uint32_t n = std::min<uint32_t>(total, 13);
        scatter(csw, n);
        *moved = n;
        return bulk_end::done;
    }
    }
    return bulk_end::hang;
}

bool usb_storage_request(usb_storage_model &m, const usb_request &r, uint8_t *data, uint32_t room, bool *stall) {
    *stall = false;
    if (r.request_type == 0x02 && r.request == 1) {  // CLEAR_FEATURE(ENDPOINT_HALT)
        if (r.value != 0 || (r.index != 0x81 && r.index != 0x02)) {
            *stall = true;
            return true;
        }
        // Clearing also restarts the device's sequence count, halted or not. The controller
        // compares it with its own since_reset, which a reset endpoint command zeroes, and fails
        // the transfer if the two differ.
        m.halts_cleared.push_back(r.index);
        (r.index == 0x81 ? m.halted_in : m.halted_out) = false;
        (r.index == 0x81 ? m.since_clear_in : m.since_clear_out) = 0;
        return true;
    }
    if (r.request_type == 0x21 && r.request == 0xFF) {  // bulk-only mass storage reset
        ++m.resets;
        // The halts stay as they are, so the host must still clear each halted endpoint before its
        // transfers go through.
        m.at = usb_storage_model::stage::command;
        return true;
    }
    if (r.request_type == 0xA1 && r.request == 0xFE) {  // GET MAX LUN
        if (!data || room < 1) {
            *stall = true;
        } else {
            // This is the highest unit number, so 0 means a single unit.
            data[0] = 0;
        }
        return true;
    }
    return false;
}

}  // namespace fake
