// The save volume on the USB stick, found for the desktop.
#pragma once

#include "gui/desktop_entry.h"

// The desktop's volume probe: with a stick set up, finds the one FAT volume
// labelled PELKOR on it, logs what it found, and fills *out with the two
// documents' files and the write that replaces them. Without a stick it
// does nothing and logs nothing.
void save_disk_probe(desktop_save_volume *out);
