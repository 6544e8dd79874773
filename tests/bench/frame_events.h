// The events both frame benches time, on the host and inside the guest: what
// the key dispatch or the mouse action changes, without the repaint they ask
// for (that repaint is what is timed). Input sets frame_pages_touched as the
// dispatch does. Each bench sets its own state before them.
#pragma once

#include "gui/desktop/desktop_internal.h"

namespace frame_events {

struct event {
    const char *name;
    void (*before)();
    void (*change)();
};

inline void notes_key() {
    frame_pages_touched = 1;
    editor_key(app_notes, 0x1E);
}
inline void pointer_move() {
    mouse_x += 5;
    mouse_y += 3;
}
inline void start_menu() {
    frame_pages_touched = 1;
    menu = 1;
}
inline void drag_10px() {
    frame_pages_touched = 1;  // the button is held
    windows32[app_files].x += 10;
    mouse_x += 10;
}
inline void open_settings() {
    frame_pages_touched = 1;
    open_app(app_settings);
}

}  // namespace frame_events
