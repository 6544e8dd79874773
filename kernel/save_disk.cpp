// The save volume: the USB stick's sectors, the FAT engine over them, and
// the desktop's two documents on it. The desktop asks once, after the USB
// start-up; with no stick it is told nothing and logs nothing new.
#include "save_disk.h"

#include "engines/pkr_disk.h"
#include "engines/pkr_fat.h"
#include "gui/desktop_entry.h"
#include "kernel/dev/console.h"
#include "kernel/dev/rtc.h"
#include "kernel/dev/usb_storage.h"

namespace {

// One byte more than the editor holds, so that a file one byte too long
// still reads whole and the desktop can say so.
constexpr uint32_t file_room = 65536;

const char *const paths[desktop_documents] = {"home/readme.txt", "home/notes.txt"};

pkr_disk disk;
pkr_fat_volume volume;
bool mounted;
uint32_t generation;  // the stick's, when the volume was found on it
uint8_t boot_sector[pkr_sector_bytes];
uint8_t file_bytes[desktop_documents][file_room];

// The stick's sectors as the engine reads them, as the driver sees it now.
pkr_disk stick_disk() {
    return pkr_disk{nullptr, i386_usb_storage_sectors(), i386_usb_storage_read_only(), i386_usb_storage_disk_read,
                    i386_usb_storage_disk_write, i386_usb_storage_disk_sync};
}

// The volume's place and boot sector (with its serial number) read again:
// after a stick was pulled out and one put in, only the same volume at the
// same place is written, never what another stick holds there.
bool still_the_volume() {
    if (i386_usb_storage_generation() == generation) return true;
    static pkr_fat_volume again;
    static uint8_t sector[pkr_sector_bytes];
    pkr_disk now = stick_disk();
    if (pkr_fat_find(&again, &now) != pkr_fs_ok || again.first != volume.first || again.sectors != volume.sectors) {
        return false;
    }
    if (i386_usb_storage_read(volume.first, 1, sector) != 0 || __builtin_memcmp(sector, boot_sector, sizeof sector) != 0) {
        return false;
    }
    disk = now;
    volume = again;
    volume.disk = &disk;
    generation = i386_usb_storage_generation();
    return true;
}

// Why no volume was taken, when the stick has something that is not one.
void log_find_result(int result) {
    switch (result) {
    case pkr_fs_no_volume: i386_log32("[boot32] save-volume-none\n"); break;
    case pkr_fs_two_volumes: i386_log32("[boot32] save-volume-two-labelled (nothing is saved)\n"); break;
    case pkr_fs_corrupt: i386_log32("[boot32] save-volume-corrupt\n"); break;
    default: i386_log32("[boot32] save-volume-read-failed\n"); break;
    }
}

desktop_file_state file_state(int result) {
    switch (result) {
    case pkr_fs_ok: return desktop_file_state::loaded;
    case pkr_fs_missing: return desktop_file_state::missing;
    case pkr_fs_too_long: return desktop_file_state::too_long;
    default: return desktop_file_state::unreadable;
    }
}

uint32_t stamp_now() {
    const rtc_time t = rtc_read();
    if (t.valid != 1) return 0;
    return pkr_fat_stamp(static_cast<uint32_t>(t.year), static_cast<uint32_t>(t.month), static_cast<uint32_t>(t.day),
                         static_cast<uint32_t>(t.hours), static_cast<uint32_t>(t.minutes), 0);
}

desktop_write_result write_document(uint32_t document, const uint8_t *bytes, uint32_t length) {
    if (!mounted || document >= desktop_documents) return desktop_write_result::io_error;
    if (!i386_usb_storage_ready() || !still_the_volume()) return desktop_write_result::removed;
    // The stick may have turned write-protected since the volume was found.
    disk.read_only = i386_usb_storage_read_only();
    const int result = pkr_fat_save(&volume, paths[document], bytes, length, stamp_now());
    switch (result) {
    case pkr_fs_ok: return desktop_write_result::ok;
    case pkr_fs_read_only: return desktop_write_result::read_only;
    case pkr_fs_full:
    case pkr_fs_too_long: return desktop_write_result::full;
    default: break;
    }
    if (!i386_usb_storage_ready()) return desktop_write_result::removed;
    if (i386_usb_storage_read_only()) return desktop_write_result::read_only;
    return desktop_write_result::io_error;
}

}  // namespace

void save_disk_probe(desktop_save_volume *out) {
    mounted = false;
    if (!i386_usb_storage_ready()) return;
    disk = stick_disk();
    const int found = pkr_fat_find(&volume, &disk);
    if (found != pkr_fs_ok) {
        log_find_result(found);
        return;
    }
    if (i386_usb_storage_read(volume.first, 1, boot_sector) != 0) {
        log_find_result(pkr_fs_io_error);
        return;
    }
    mounted = true;
    generation = i386_usb_storage_generation();
    i386_log_value("[boot32] save-volume-found fat=", volume.type);
    i386_log_value("[boot32] save-volume-sectors=", volume.sectors);
    if (disk.read_only) i386_log32("[boot32] save-volume-read-only\n");
    out->present = 1;
    out->write = write_document;
    for (uint32_t d = 0; d < desktop_documents; ++d) {
        uint32_t size = 0;
        const int result = pkr_fat_read(&volume, paths[d], file_bytes[d], file_room, &size);
        out->files[d].state = file_state(result);
        out->files[d].bytes = result == pkr_fs_ok ? file_bytes[d] : nullptr;
        out->files[d].length = result == pkr_fs_ok ? size : 0;
    }
}
