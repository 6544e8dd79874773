// The desktop's start-up and its one endless loop: poll the 8042, classify
// the byte, hand key presses to the key dispatch and mouse packets to the
// mouse actions. A frame is drawn only for events that ask for one, and only
// once no further byte waits, so a burst of input is painted once.
#include "gui/desktop_entry.h"

#include "engines/firewall.h"
#include "gui/desktop/desktop_internal.h"
#include "kernel/dev/console.h"
#include "kernel/dev/i8042.h"
#include "kernel/dev/platform.h"
#include "kernel/dev/ram_carve.h"
#include "kernel/dev/xhci.h"

int32_t frame_due = 0;

namespace {

constexpr uint32_t cpuid_frequency_leaf = 0x16;

// Set while the loop handles one piece of input: a frame asked for meanwhile
// waits until it is handled.
bool handling_input = false;

// Whether more input waits, at the 8042 or at a USB controller. The frame
// after a burst shows the state after its last event: drawing the frames in
// between would only delay it.
bool input_waiting() { return i8042_pending() || i386_xhci_waiting(); }

// Reads and handles one byte if the controller has one.
bool controller_byte() {
    i8042_byte in;
    if (!i8042_read(&in)) return false;
    input_event event{};
    switch (classify_input(in.source, in.value, &event)) {
    case input_kind::key: key_dispatch(event.scancode); break;
    case input_kind::mouse: mouse_event(event); break;
    case input_kind::none: break;
    }
    return true;
}


// The base clock in MHz from CPUID leaf 0x16, 0 where the processor has no
// such leaf.
uint32_t read_cpu_mhz() {
    uint32_t regs[4];
    pc_cpuid(0, regs);
    if (regs[0] < cpuid_frequency_leaf) return 0;
    pc_cpuid(cpuid_frequency_leaf, regs);
    return regs[0] & 0xFFFF;
}

// The key dispatch, tried from the top; the first row whose scan code and
// condition hold acts, so the later Esc rows see the menu closed. Each action
// says whether a frame follows.
enum class key_when : uint8_t { menu_open, window_focused, no_focus, any, editor_focused, terminal_focused };

struct key_row {
    int16_t scancode;  // -1 for any key
    key_when when;
    bool (*action)(uint8_t scancode);
};

bool holds(key_when when) {
    switch (when) {
    case key_when::menu_open: return menu == 1;
    case key_when::window_focused: return app >= 0 && app < app_count;
    case key_when::no_focus: return app == -1;
    case key_when::any: return true;
    case key_when::editor_focused: return has_editor(app);
    case key_when::terminal_focused: return app == app_terminal;
    }
    return false;
}

bool close_menu(uint8_t) {
    menu = 0;
    return true;
}

bool close_focused(uint8_t) {
    close_window(app);
    return true;
}

bool frame_only(uint8_t) { return true; }

// Enter and Backspace go to the focused editor or terminal, if any; a frame
// follows whatever has the focus.
bool line_key(uint8_t scancode) {
    if (has_editor(app)) {
        editor_key(app, scancode);
    } else if (app == app_terminal) {
        terminal_key(scancode);
    }
    return true;
}

bool editor_keys(uint8_t scancode) { return editor_key(app, scancode) != 0; }

bool terminal_keys(uint8_t scancode) { return terminal_key(scancode) != 0; }

bool toggle_menu(uint8_t) {
    menu = menu ? 0 : 1;
    return true;
}

constexpr key_row key_rows[] = {
    {scan_esc, key_when::menu_open, close_menu},
    {scan_esc, key_when::window_focused, close_focused},
    {scan_esc, key_when::no_focus, frame_only},
    {scan_enter, key_when::any, line_key},
    {scan_backspace, key_when::any, line_key},
    {-1, key_when::editor_focused, editor_keys},
    {-1, key_when::terminal_focused, terminal_keys},
    {scan_s, key_when::no_focus, toggle_menu},
};

}  // namespace

void repaint() {
    if (w == 0 || h == 0) return;
    if (handling_input) {
        frame_due = 1;
    } else {
        redraw();
    }
}

void key_dispatch(uint8_t scancode) {
    frame_pages_touched = 1;
    for (const key_row &row : key_rows) {
        if (row.scancode >= 0 && row.scancode != scancode) continue;
        if (!holds(row.when)) continue;
        if (row.action(scancode)) repaint();
        return;
    }
}

void desktop_start(uint32_t usable_mib, uint32_t image_bytes, uint32_t installed_mib) {
    measuring_mib = usable_mib;
    kernel_static_bytes = image_bytes;
    installed_memory_mib = installed_mib;
    framebuffer_device_bytes = i386_video_framebuffer_bytes();

    i386_log_value("[boot32] static-kernel-bytes=", kernel_static_bytes);
    i386_log_value("[boot32] framebuffer-device-bytes=", framebuffer_device_bytes);
    if (installed_memory_mib != 0) {
        i386_log_value("[boot32] installed-ram-mib=", installed_memory_mib);
        i386_log32("[boot32] installed-ram-smbios-ready\n");
    } else {
        i386_log32("[boot32] installed-ram-unknown-no-smbios\n");
    }
    i386_log32("[boot32] memory-report-static-kernel-ready\n");

    cpu_mhz = read_cpu_mhz();
    w = i386_video_width();
    h = i386_video_height();

    editor_start_documents();

    gui_language = 0;
    i386_log32("[boot32] language=en\n");

    mouse_x = w / 2;
    mouse_y = h / 2;

    pkr_firewall_reset();
    mouse_init();
    usb_input_start();
    editor_open_from_volume();
    // The frame in RAM once the device window has its place, so the two
    // stay apart; with no room the screen is drawn on directly.
    uint32_t frame = 0;
    const uint32_t frame_bytes = i386_video_frame_bytes();
    if (!i386_carve(frame_bytes, &frame) || !i386_video_frame_memory(frame, frame_bytes)) {
        i386_log32("[boot32] frame-direct-low-memory\n");
    }
    frame_last_known = 0;
    repaint();

    i386_log32("[boot32] native-gui-desktop-ready\n");
    i386_log32("[boot32] gui-64bit-parity=partial; core apps still porting\n");
}

void desktop_poll() {
    for (;;) {
        // USB on every pass, also where no 8042 ever has a byte.
        handling_input = true;
        const bool handled = usb_input_poll() || controller_byte();
        handling_input = false;
        if (handled) break;
        pc_pause();
    }
    if (frame_due && !input_waiting()) {
        frame_due = 0;
        redraw();
    }
}

[[noreturn]] void i386_desktop_run(uint32_t usable_mib, uint32_t image_bytes, uint32_t installed_mib,
                                   uint32_t firmware) {
    boot_firmware = firmware;
    desktop_start(usable_mib, image_bytes, installed_mib);
    for (;;) desktop_poll();
}
