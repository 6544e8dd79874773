// kernel_main32: the boot path from the loader's hand-off to the desktop or
// the text shell. It runs once and never returns.
#include "kernel.h"

#include "kernel/dev/bytes.h"
#include "kernel/dev/console.h"
#include "fb_text.h"
#include "gui/desktop_entry.h"
#include "gui/video.h"
#include "kernel/dev/paging.h"
#include "kernel/dev/pci.h"
#include "kernel/dev/platform.h"
#include "kernel/dev/ram_carve.h"
#include "save_disk.h"
#include "shell.h"
#include "kernel/dev/smbios.h"

uint32_t first_boot_error;
uint32_t mmap_entries;
uint64_t usable_bytes;
uint32_t max_addr_lo;
uint64_t installed_bytes;

namespace {

constexpr uint64_t one_mib = 0x100000;
constexpr uint64_t four_gib = 0x100000000ull;
constexpr uint32_t tag_mmap = 6;

void count_entry(const uint8_t *entry) {
    const uint64_t base = load_u64(entry);
    const uint64_t length = load_u64(entry + 8);
    const uint32_t type = load_u32(entry + 16);
    ++mmap_entries;
    if (type != 1 || length == 0 || (base >> 32) != 0) return;
    const uint64_t start = base > one_mib ? base : one_mib;
    const uint64_t end = base + length;
    if (end < base || end > four_gib) {
        usable_bytes += four_gib - start;
        max_addr_lo = 0xFFFFFFFF;
    } else if (start < end) {
        usable_bytes += end - start;
        const uint32_t last = static_cast<uint32_t>(end - 1);
        if (last > max_addr_lo) max_addr_lo = last;
    }
}

void walk_memory_maps(const uint8_t *info, uint32_t total) {
    for (uint32_t offset = 8; offset + 8 <= total;) {
        const uint32_t type = load_u32(info + offset);
        const uint32_t size = load_u32(info + offset + 4);
        if (size < 8 || size > total - offset) {
            first_boot_error = 4;
            return;
        }
        if (type == tag_end) return;
        if (type == tag_mmap && size >= 16) {
            const uint32_t entry_size = load_u32(info + offset + 8);
            if (entry_size < 24 || entry_size > 4096) {
                first_boot_error = 5;
                return;
            }
            for (uint32_t e = offset + 16; e + entry_size <= offset + size; e += entry_size) {
                count_entry(info + e);
            }
        }
        offset += align8(size);
    }
}

constexpr uint32_t tag_smbios = 13;
constexpr uint32_t smbios_tag_table = 16;     // after the tag header, the versions and 6 reserved bytes
constexpr uint32_t min_smbios_tag_size = 22;  // room for the smallest table the probe takes

// The first SMBIOS tag of at least 22 bytes decides, whatever its outcome; a
// bad tag, the end tag or the end of the block ends the walk without a fault.
void probe_smbios_tag(const uint8_t *info, uint32_t total) {
    const uint8_t *tag = first_tag(info, total, tag_smbios, min_smbios_tag_size);
    if (tag == nullptr) return;
    uint64_t bytes = 0;
    if (pkr_smbios_accept(tag + smbios_tag_table, load_u32(tag + 4) - smbios_tag_table, &bytes)) {
        installed_bytes = bytes;
    }
}

constexpr uint32_t tag_efi32 = 11;  // EFI 32-bit system table pointer
constexpr uint32_t tag_efi64 = 12;  // EFI 64-bit system table pointer
constexpr uint32_t efi32_tag_size = 12;
constexpr uint32_t efi64_tag_size = 16;

// The loader's EFI system-table tag, 64-bit first: 1 with the firmware's
// table address and width, 0 on a BIOS boot.
int efi_system_table(const uint8_t *info, uint32_t total, uint64_t *address, int *wide) {
    if (const uint8_t *tag = first_tag(info, total, tag_efi64, efi64_tag_size)) {
        *address = load_u64(tag + 8);
        *wide = 1;
        return 1;
    }
    if (const uint8_t *tag = first_tag(info, total, tag_efi32, efi32_tag_size)) {
        *address = load_u32(tag + 8);
        *wide = 0;
        return 1;
    }
    return 0;
}

void put_dec64(uint64_t value) {
    char text[21];
    uint32_t at = sizeof text - 1;
    text[at] = 0;
    do {
        text[--at] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    puts32(text + at);
}

// The loader's framebuffer when it runs past the memory of the display
// device behind it, which is why the desktop refused it: both sizes.
void log_framebuffer_past_device(uint32_t boot_info) {
    if (boot_info == 0 || boot_info % 8 != 0) return;
    const uint8_t *info = phys_ptr(boot_info);
    const uint32_t total = load_u32(info);
    if (!info_size_sane(total)) return;
    const uint8_t *tag = first_tag(info, total, tag_framebuffer, framebuffer_tag_min);
    if (tag == nullptr) return;
    const uint64_t bytes = static_cast<uint64_t>(load_u32(tag + fb_pitch)) * load_u32(tag + fb_height);
    uint64_t room = 0;
    if (!i386_pci_display_room(load_u64(tag + fb_address), &room) || bytes <= room) return;
    puts32("[boot32] framebuffer-past-device-memory bytes=");
    put_dec64(bytes);
    puts32(" device-bytes=");
    put_dec64(room);
    puts32("\n");
}

[[noreturn]] void halt_forever() {
    for (;;) pc_halt();
}

}  // namespace

void boot_check_handoff(uint32_t magic, uint32_t boot_info) {
    const uint8_t *info = phys_ptr(boot_info);
    const uint32_t total = load_u32(info);
    bool walk = true;
    if (magic != multiboot2_boot_magic) {
        first_boot_error = 1;
        walk = false;
    } else if (boot_info % 8 != 0) {
        first_boot_error = 2;
        walk = false;
    }
    if (!info_size_sane(total)) {
        if (first_boot_error == 0) first_boot_error = 3;
        walk = false;
    }
    if (walk) walk_memory_maps(info, total);
}

void boot_probe_installed_memory(uint32_t boot_info) {
    // The loader's tag is read whenever the block's size is sane, even after a
    // bad magic or alignment; the BIOS area is the fallback.
    const uint8_t *info = phys_ptr(boot_info);
    const uint32_t total = load_u32(info);
    if (info_size_sane(total)) probe_smbios_tag(info, total);
    if (installed_bytes == 0) {
        uint64_t bytes = 0;
        if (pkr_smbios_search_bios_area(&bytes)) installed_bytes = bytes;
    }
    // UEFI firmware keeps its entry point out of the BIOS area and names it
    // in the configuration table instead.
    uint64_t system_table = 0;
    int wide = 0;
    if (installed_bytes == 0 && info_size_sane(total) && efi_system_table(info, total, &system_table, &wide)) {
        uint64_t bytes = 0;
        if (pkr_smbios_search_efi(system_table, wide, &bytes)) installed_bytes = bytes;
    }
}

bool boot_on_uefi(uint32_t boot_info) {
    const uint8_t *info = phys_ptr(boot_info);
    const uint32_t total = load_u32(info);
    uint64_t address = 0;
    int wide = 0;
    return info_size_sane(total) && efi_system_table(info, total, &address, &wide) != 0;
}

uint32_t installed_mib_for_desktop() {
    if (installed_bytes == 0 || (installed_bytes >> 52) != 0) return 0;
    return static_cast<uint32_t>(installed_bytes >> 20);
}

extern "C" [[noreturn]] void kernel_main32(uint32_t magic, uint32_t boot_info) {
    serial_init();
    cls();
    puts32("[boot32] native i386 entry, version ");
    puts32(PELKOR_VERSION);
    puts32("\n");

    boot_check_handoff(magic, boot_info);
    boot_probe_installed_memory(boot_info);
    i386_paging_boot_info(boot_info);
    i386_carve_boot_info(boot_info);

    puts32("[boot32] architecture=x86-32 non-PAE, MAX_RAM=4096 MiB\n");
    puts32("[boot32] multiboot2-mmap-entries=");
    dec32(mmap_entries);
    puts32(" usable-ram-mib=");
    dec32(static_cast<uint32_t>(usable_bytes >> 20));
    puts32("\n");

    if (first_boot_error != 0 || mmap_entries == 0) {
        puts32("[boot32] ERROR invalid multiboot2 memory map\n");
        halt_forever();
    }

    if (i386_video_init(boot_info) != 0) {
        i386_log32("[boot32] multiboot2-rgb-framebuffer-ready\n");
        i386_desktop_set_volume_probe(save_disk_probe);
        i386_desktop_run(static_cast<uint32_t>(usable_bytes >> 20), pc_kernel_image_bytes(), installed_mib_for_desktop(),
                         boot_on_uefi(boot_info) ? desktop_firmware_uefi : desktop_firmware_bios);
    }

    log_framebuffer_past_device(boot_info);
    // The shell's cells also go into a framebuffer the desktop refused; on a
    // UEFI machine without one there is no text mode to fall back on.
    if (!fb_text_start(boot_info) && boot_on_uefi(boot_info)) {
        i386_log32("[boot32] uefi-no-framebuffer (nothing can be shown; text shell on serial only)\n");
    }
    text_shell();
}
