// What the desktop does with one mouse event: end or continue a drag, run
// the click dispatch on a press, and follow the pointer.
#include "gui/desktop/desktop.h"

void click_dispatch(int32_t, int32_t) {}

void mouse_event(const input_event &event) {
    if (event.left == 0) drag_window = -1;
    // The click sees the new position while mouse_x and mouse_y still hold
    // the old one, so a frame it draws shows the pointer where it was.
    if (event.button == button_action::press) click_dispatch(event.x, event.y);
    if (event.left == 1 && drag_window >= 0 && drag_window < app_count) drag_step(event.x, event.y);
    mouse_last_left = event.left;
    if (event.x != mouse_x || event.y != mouse_y) {
        mouse_x = event.x;
        mouse_y = event.y;
        repaint();
    }
}
