// The graphical desktop: started by the boot path once a 32-bit RGB
// framebuffer has been accepted; it owns the screen and input from then on.
#pragma once

#include <stdint.h>

// The firmware the machine booted from, which This PC names.
inline constexpr uint32_t desktop_firmware_bios = 0;
inline constexpr uint32_t desktop_firmware_uefi = 1;

// ---- a save volume, handed over by the boot path -----------------------------------

// The two documents a save volume holds, as indexes of desktop_save_volume's
// files and the document argument of its write.
inline constexpr uint32_t desktop_document_readme = 0;  // /home/readme.txt, HOME/README.TXT on the volume
inline constexpr uint32_t desktop_document_notes = 1;   // /home/notes.txt, HOME/NOTES.TXT on the volume
inline constexpr uint32_t desktop_documents = 2;

// What reading a document's file from the volume gave. The desktop refuses
// a loaded file itself when it is not text the editor takes or too long.
enum class desktop_file_state : uint8_t {
    loaded,      // bytes and length hold the whole file
    missing,     // no such file yet: the first save creates it
    not_utf8,    // refused: not UTF-8 text
    too_long,    // refused: longer than the editor holds
    unreadable,  // refused: the file or its directory could not be read
};

// The outcome of writing a document to the volume.
enum class desktop_write_result : uint8_t {
    ok,
    read_only,  // write-protected, or the volume is kept read-only
    full,       // no free clusters or directory entry for the new data
    removed,    // the stick is gone
    io_error,   // any other failure to write
};

struct desktop_volume_file {
    desktop_file_state state;
    const uint8_t *bytes;  // loaded: the file's bytes, read before the probe's caller returns
    uint32_t length;
};

struct desktop_save_volume {
    uint32_t present;  // 1 when a save volume was found; with 0 nothing else is read
    desktop_volume_file files[desktop_documents];
    // Replaces the whole document file on the volume with these bytes and
    // writes its own log lines, if any; the desktop logs the outcome.
    desktop_write_result (*write)(uint32_t document, const uint8_t *bytes, uint32_t length);
};

// Fills *volume; the desktop calls it once, after the USB start-up and
// before its first frame. It starts all zero (no volume).
using desktop_volume_probe = void (*)(desktop_save_volume *volume);

// Called before i386_desktop_run to give the desktop its save volume;
// without it (or with a null probe) the desktop has none.
void i386_desktop_set_volume_probe(desktop_volume_probe probe);

// Records the kernel's figures and the firmware, starts the desktop and polls
// the PS/2 controller for ever.
[[noreturn]] void i386_desktop_run(uint32_t measuring_mib, uint32_t kernel_static_bytes,
                                   uint32_t installed_memory_mib, uint32_t firmware);
