// The one carve of usable RAM. The candidates in each usable range are its
// start and the ends of the kept ranges inside it, so the lowest address
// that fits is always among them.
#include "ram_carve.h"

#include "bytes.h"
#include "paging.h"
#include "platform.h"

namespace {

constexpr uint64_t one_mib = 0x100000;
constexpr uint64_t four_gib = 0x100000000ull;
constexpr uint64_t page = 4096;
constexpr uint32_t tag_mmap = 6;
constexpr uint32_t tag_efi32 = 11, tag_efi64 = 12;
constexpr uint32_t image_start = 0x100000;  // the linker script's load address
// The firmware ranges read through pc_physical that are kept out, at most.
constexpr uint32_t max_firmware_ranges = 16;
// A 64-bit EFI system table is 120 bytes; a page covers either width.
constexpr uint64_t system_table_span = page;

uint32_t boot_info_address;
bool taken;

uint64_t align_page(uint64_t v) { return (v + page - 1) & ~(page - 1); }

bool meets(uint64_t at, uint64_t end, const carve_range &r) { return r.first < end && at < r.end; }

// The lowest place in [first, end) for bytes that meets none of keep.
uint64_t lowest_in(uint64_t first, uint64_t end, const carve_range *keep, uint32_t keep_count, uint64_t bytes) {
    uint64_t best = 0;
    // Candidate 0 is the range's start, candidate k + 1 the end of keep[k].
    for (uint32_t c = 0; c <= keep_count; ++c) {
        uint64_t at = align_page(c == 0 ? first : keep[c - 1].end);
        if (at < first || at + bytes > end) continue;
        bool clear = true;
        for (uint32_t k = 0; k < keep_count && clear; ++k) clear = !meets(at, at + bytes, keep[k]);
        if (clear && (best == 0 || at < best)) best = at;
    }
    return best;
}

}  // namespace

uint32_t i386_carve_choose(const uint8_t *info, uint32_t total, const carve_range *keep, uint32_t keep_count,
                           uint32_t bytes) {
    if (bytes == 0 || !info_size_sane(total)) return 0;
    uint64_t best = 0;
    // Every memory-map tag, as the boot path counts them.
    for (uint32_t offset = 8; offset + 8 <= total;) {
        const uint32_t type = load_u32(info + offset);
        const uint32_t size = load_u32(info + offset + 4);
        if (size < 8 || size > total - offset || type == tag_end) break;
        const uint32_t entry_size = size >= 16 ? load_u32(info + offset + 8) : 0;
        if (type == tag_mmap && entry_size >= 24 && entry_size <= 4096) {
            for (uint32_t e = offset + 16; e + entry_size <= offset + size; e += entry_size) {
                const uint8_t *entry = info + e;
                const uint64_t base = load_u64(entry), length = load_u64(entry + 8);
                if (load_u32(entry + 16) != 1 || base >= four_gib) continue;
                const uint64_t first = base > one_mib ? base : one_mib;
                const uint64_t end = length > four_gib - base ? four_gib : base + length;
                if (first >= end) continue;
                const uint64_t at = lowest_in(first, end, keep, keep_count, bytes);
                if (at != 0 && (best == 0 || at < best)) best = at;
            }
        }
        offset += align8(size);
    }
    return static_cast<uint32_t>(best);
}

void i386_carve_boot_info(uint32_t boot_info) { boot_info_address = boot_info; }

void i386_carve_forget() {
    boot_info_address = 0;
    taken = false;
}

int i386_carve(uint32_t bytes, uint32_t *address) {
    if (taken || boot_info_address == 0) return 0;
    const uint8_t *info = phys_ptr(boot_info_address);
    const uint32_t total = load_u32(info);
    if (!info_size_sane(total)) return 0;
    carve_range keep[5 + max_firmware_ranges];
    uint32_t count = 0;
    keep[count++] = {image_start, image_start + static_cast<uint64_t>(pc_kernel_image_bytes())};
    keep[count++] = {boot_info_address, static_cast<uint64_t>(boot_info_address) + total};
    if (const uint8_t *fb = first_tag(info, total, tag_framebuffer, framebuffer_tag_min)) {
        const uint64_t at = load_u64(fb + fb_address);
        keep[count++] = {at, at + static_cast<uint64_t>(load_u32(fb + fb_pitch)) * load_u32(fb + fb_height)};
    }
    uint32_t window = 0, window_bytes = 0;
    i386_device_window(&window, &window_bytes);
    if (window_bytes != 0) keep[count++] = {window, static_cast<uint64_t>(window) + window_bytes};
    // The system table itself, whether or not anything was read through it.
    if (const uint8_t *tag = first_tag(info, total, tag_efi64, 16)) {
        keep[count++] = {load_u64(tag + 8), load_u64(tag + 8) + system_table_span};
    } else if (const uint8_t *tag32 = first_tag(info, total, tag_efi32, 12)) {
        keep[count++] = {load_u32(tag32 + 8), load_u32(tag32 + 8) + system_table_span};
    }
    uint64_t first[max_firmware_ranges], end[max_firmware_ranges];
    const uint32_t seen = pc_physical_seen(first, end, max_firmware_ranges);
    for (uint32_t k = 0; k < seen; ++k) keep[count++] = {first[k], end[k]};
    const uint32_t at = i386_carve_choose(info, total, keep, count, bytes);
    if (at == 0) return 0;
    taken = true;
    *address = at;
    return 1;
}
