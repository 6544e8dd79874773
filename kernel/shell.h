// The VGA text shell, the last stage of the boot path when no framebuffer was
// accepted. Everything it writes goes to the screen and to COM1.
#pragma once

[[noreturn]] void text_shell();
