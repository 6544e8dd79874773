// The desktop's globals back to their power-on values, for the tests, fuzz
// targets and benchmarks that run many desktops in one process.
#pragma once

#include <string.h>

#include "engines/vfs_ram.h"
#include "gui/desktop/desktop_internal.h"

namespace support {

inline void reset_desktop_globals() {
    for (desktop_window &win : windows32) win = desktop_window{};
    app = -1;
    top_z = 0;
    menu = 0;
    theme = 0;
    gui_language = 0;
    w = h = 0;
    mouse_x = mouse_y = 0;
    drag_window = -1;
    drag_dx = drag_dy = 0;
    drag_logged = 0;
    ctrl_pressed = 0;
    mouse_ready = 0;
    mouse_stage = 0;
    mouse_last_left = 0;
    packet[0] = packet[1] = packet[2] = 0;
    memset(term_line, 0, sizeof term_line);
    term_len = 0;
    memset(term_out, 0, sizeof term_out);
    strcpy(term_out, "help, mem, version, clear");
    frames_drawn = 0;
    frame_due = 0;
    frame_pages_touched = 0;
    frame_last_known = 0;
    // The figures the start-up records, the two documents and the file store
    // they live in: pages and frames show them all.
    measuring_mib = kernel_static_bytes = installed_memory_mib = framebuffer_device_bytes = cpu_mhz = 0;
    boot_firmware = desktop_firmware_bios;
    memset(&editor32, 0, sizeof editor32);
    memset(&notes32, 0, sizeof notes32);
    pkr_vfs_init();
    // No save volume unless a case hands one over.
    i386_desktop_set_volume_probe(nullptr);
    save_volume_present = 0;
}

}  // namespace support
