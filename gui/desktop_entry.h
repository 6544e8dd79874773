// The graphical desktop: started by the boot path once a 32-bit RGB
// framebuffer has been accepted; it owns the screen and input from then on.
#pragma once

#include <stdint.h>

// The firmware the machine booted from, which This PC names.
inline constexpr uint32_t desktop_firmware_bios = 0;
inline constexpr uint32_t desktop_firmware_uefi = 1;

// Records the kernel's figures and the firmware, starts the desktop and polls
// the PS/2 controller for ever.
[[noreturn]] void i386_desktop_run(uint32_t measuring_mib, uint32_t kernel_static_bytes,
                                   uint32_t installed_memory_mib, uint32_t firmware);
