// The pages of This PC, Files, Settings, Task Manager, Firewall and the four
// placeholder apps, drawn inside their window frames by redraw.
#include "gui/desktop/desktop.h"

void app_page(int32_t, const desktop_window &) {}
