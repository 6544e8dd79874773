// The device window and the PAE page tables behind it. Paging stays off until
// a device above 4 GiB is mapped; then the low 4 GiB are identity-mapped
// keeping every address's memory type (4 KiB pages where a 2 MiB page would
// span several types), and the window's pages reach the devices uncached.
#include "paging.h"

#include "bytes.h"
#include "console.h"
#include "platform.h"

namespace {

constexpr uint64_t two_mib = 0x200000;
constexpr uint64_t four_gib = 0x100000000ull;
constexpr uint32_t image_start = 0x100000;  // the linker script's load address
constexpr uint32_t tag_mmap = 6;

constexpr uint64_t present = 1, writable = 2, write_through = 8, uncached = 0x10, large = 0x80;
constexpr uint32_t window_tables = i386_window_bytes / two_mib;
constexpr uint32_t window_pages = i386_window_bytes / 4096;
// Devices the window holds at most: a framebuffer and a few controllers.
constexpr uint32_t max_ranges = 8;
static_assert(max_ranges <= 9, "the count is logged as one digit");

// MSRs of the memory-type ranges.
constexpr uint32_t msr_mtrr_cap = 0xFE, msr_mtrr_def_type = 0x2FF, msr_mtrr_base0 = 0x200;
constexpr uint32_t cpuid_pae = 1u << 6, cpuid_msr = 1u << 5, cpuid_mtrr = 1u << 12;

alignas(32) uint64_t pdpt[4];
alignas(4096) uint64_t directories[4][512];
alignas(4096) uint64_t split_tables[i386_split_tables][512];
alignas(4096) uint64_t window_page_tables[window_tables][512];

uint32_t boot_info_address;
bool paging_on;
bool refused;  // once paging could not be had, it is not tried again
uint32_t window_start;
uint32_t window_used;  // 4 KiB pages handed out
uint32_t range_count;
uint64_t range_first[max_ranges], range_end[max_ranges];

uint64_t physical_width() {
    uint32_t r[4];
    pc_cpuid(0x80000000u, r);
    if (r[0] < 0x80000008u) return 36;  // what a PAE processor without the leaf has
    pc_cpuid(0x80000008u, r);
    const uint32_t width = r[0] & 0xFF;
    return width < 36 || width > 52 ? 36 : width;  // PAE entries hold 52 bits at most
}

uint32_t align_up(uint64_t v) { return static_cast<uint32_t>((v + two_mib - 1) & ~(two_mib - 1)); }

// The lowest 2 MiB-aligned stretch of usable RAM below 4 GiB that holds the
// window and meets neither the image nor the boot information. RAM is safe
// to hide: no device lies there, the kernel's own memory (its DMA rings are
// static, in the image) and the loader's block are kept out, and the
// firmware's tables sit in reserved ranges and are read before any device
// is mapped.
uint32_t choose_window() {
    if (boot_info_address == 0) return 0;
    const uint8_t *info = phys_ptr(boot_info_address);
    const uint32_t total = load_u32(info);
    if (!info_size_sane(total)) return 0;
    const uint8_t *tag = first_tag(info, total, tag_mmap, 16);
    if (tag == nullptr) return 0;
    const uint32_t size = load_u32(tag + 4), entry_size = load_u32(tag + 8);
    if (entry_size < 24) return 0;
    const uint64_t keep_first[2] = {image_start, boot_info_address};
    const uint64_t keep_end[2] = {image_start + static_cast<uint64_t>(pc_kernel_image_bytes()),
                                  static_cast<uint64_t>(boot_info_address) + total};
    uint64_t best = 0;
    for (uint32_t e = 16; e + entry_size <= size; e += entry_size) {
        const uint8_t *entry = tag + e;
        const uint64_t base = load_u64(entry), length = load_u64(entry + 8);
        if (load_u32(entry + 16) != 1 || base >= four_gib || length > four_gib - base) continue;
        const uint64_t end = base + length;
        uint64_t at = align_up(base < two_mib ? two_mib : base);
        for (bool moved = true; moved && at + i386_window_bytes <= end;) {
            moved = false;
            for (uint32_t k = 0; k < 2; ++k) {
                if (at < keep_end[k] && keep_first[k] < at + i386_window_bytes) {
                    at = align_up(keep_end[k]);
                    moved = true;
                }
            }
        }
        if (at + i386_window_bytes <= end && (best == 0 || at < best)) best = at;
    }
    return static_cast<uint32_t>(best);
}

// Whether the 2 MiB page at page mixes memory types: a variable range whose
// mask tells addresses inside one 2 MiB page apart, and which meets this
// page, covers only part of it. The fixed ranges lie in the first page, which
// is always split.
bool mixed_types(uint64_t page, const uint64_t *bases, const uint64_t *masks, uint32_t count) {
    for (uint32_t n = 0; n < count; ++n) {
        const uint64_t mask = masks[n] & ~0xFFFull;
        if ((masks[n] & 0x800) == 0 || (mask & (two_mib - 1)) == 0) continue;
        const uint64_t coarse = mask & ~(two_mib - 1);
        if ((page & coarse) == (bases[n] & coarse)) return true;
    }
    return false;
}

void refuse(const char *line) {
    i386_log32(line);
    refused = true;
}

// The identity map of the low 4 GiB and the window's empty tables; then
// paging on. 1 on success.
int start_paging() {
    uint32_t r[4];
    pc_cpuid(1, r);
    if ((r[3] & cpuid_pae) == 0) {
        refuse("[boot32] pae-window-refused-no-pae\n");
        return 0;
    }
    window_start = choose_window();
    if (window_start == 0) {
        refuse("[boot32] pae-window-refused-no-room\n");
        return 0;
    }
    uint64_t bases[32], masks[32];
    uint32_t ranges = 0;
    if ((r[3] & cpuid_msr) && (r[3] & cpuid_mtrr) && (pc_read_msr(msr_mtrr_def_type) & 0x800)) {
        ranges = static_cast<uint32_t>(pc_read_msr(msr_mtrr_cap) & 0xFF);
        if (ranges > 32) ranges = 32;
        for (uint32_t n = 0; n < ranges; ++n) {
            bases[n] = pc_read_msr(msr_mtrr_base0 + 2 * n);
            masks[n] = pc_read_msr(msr_mtrr_base0 + 2 * n + 1);
        }
    }
    uint32_t splits = 0;
    for (uint32_t d = 0; d < 4; ++d) {
        pdpt[d] = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(directories[d])) | present;
        for (uint32_t e = 0; e < 512; ++e) {
            const uint64_t page = (static_cast<uint64_t>(d) << 30) | (static_cast<uint64_t>(e) << 21);
            if (page >= window_start && page < window_start + static_cast<uint64_t>(i386_window_bytes)) {
                uint64_t *table = window_page_tables[(page - window_start) / two_mib];
                directories[d][e] = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(table)) | writable | present;
                continue;
            }
            if (page != 0 && !mixed_types(page, bases, masks, ranges)) {
                directories[d][e] = page | large | writable | present;
                continue;
            }
            if (splits == i386_split_tables) {
                refuse("[boot32] pae-window-refused-memory-types\n");
                return 0;
            }
            uint64_t *table = split_tables[splits++];
            for (uint32_t t = 0; t < 512; ++t) table[t] = (page + t * 4096ull) | writable | present;
            directories[d][e] = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(table)) | writable | present;
        }
    }
    pc_enable_pae(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pdpt)));
    paging_on = true;
    return 1;
}

}  // namespace

void i386_paging_boot_info(uint32_t boot_info) { boot_info_address = boot_info; }

void i386_paging_forget() {
    boot_info_address = 0;
    paging_on = refused = false;
    window_start = window_used = range_count = 0;
    __builtin_memset(window_page_tables, 0, sizeof window_page_tables);
}

void i386_device_window(uint32_t *start, uint32_t *bytes) {
    *start = paging_on ? window_start : 0;
    *bytes = paging_on ? i386_window_bytes : 0;
}

int i386_mmio_map(uint64_t address, uint64_t length, uint32_t *mapped) {
    if (length == 0 || address + length < address) {
        i386_log32("[boot32] pae-window-refused-overflow\n");
        return 0;
    }
    const uint64_t end = address + length;
    if (end <= four_gib) {
        // Below 4 GiB the identity map serves, unless the window hides it.
        if (paging_on && address < window_start + static_cast<uint64_t>(i386_window_bytes) && window_start < end) {
            i386_log32("[boot32] pae-window-refused-overlap\n");
            return 0;
        }
        *mapped = static_cast<uint32_t>(address);
        return 1;
    }
    if (refused) return 0;
    uint32_t r[4];
    pc_cpuid(1, r);
    if ((r[3] & cpuid_pae) == 0) {
        refuse("[boot32] pae-window-refused-no-pae\n");
        return 0;
    }
    if (end > (1ull << physical_width())) {
        i386_log32("[boot32] pae-window-refused-physical-width\n");
        return 0;
    }
    for (uint32_t k = 0; k < range_count; ++k) {
        if (address < range_end[k] && range_first[k] < end) {
            i386_log32("[boot32] pae-window-refused-overlap\n");
            return 0;
        }
    }
    const uint64_t first_page = address & ~0xFFFull;
    const uint64_t pages = ((end + 0xFFF) & ~0xFFFull) - first_page;
    if (range_count == max_ranges || pages / 4096 > window_pages - window_used) {
        i386_log32("[boot32] pae-window-refused-full\n");
        return 0;
    }
    if (!paging_on && !start_paging()) return 0;
    for (uint64_t p = 0; p < pages / 4096; ++p) {
        const uint32_t slot = window_used + static_cast<uint32_t>(p);
        window_page_tables[slot / 512][slot % 512] = (first_page + p * 4096) | uncached | write_through | writable | present;
    }
    *mapped = window_start + window_used * 4096 + static_cast<uint32_t>(address & 0xFFF);
    window_used += static_cast<uint32_t>(pages / 4096);
    range_first[range_count] = address;
    range_end[range_count] = end;
    ++range_count;
    char line[] = "[boot32] pae-window-devices=0\n";
    line[sizeof line - 3] = static_cast<char>('0' + range_count);  // at most max_ranges, one digit
    i386_log32(line);
    return 1;
}
