// The editor view: the documents of the Text Editor and Notes, their keys,
// their page and their toolbar clicks, over the editor engine.
#include "gui/desktop/desktop.h"

pkr_editor editor32;
pkr_editor notes32;

void editor_start_documents() {}

int editor_key(int32_t, uint8_t) { return 0; }

void editor_page(int32_t, const desktop_window &) {}

void editor_toolbar_click(int32_t, int32_t, int32_t) {}
