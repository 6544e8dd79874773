// The desktop between fuzz inputs: its globals back to their power-on
// values, and a host framebuffer the video layer draws into, with guard rows
// above and below it that a frame drawn out of bounds would overwrite.
#pragma once

#include <string.h>

#include <vector>

#include "fake_state.h"
#include "fakes/boot_info.h"
#include "fakes/fake_platform.h"
#include "gui/desktop/desktop_internal.h"
#include "gui/video.h"
#include "support/desktop_reset.h"

namespace fuzz {

inline void reset_desktop() {
    support::reset_desktop_globals();
    // What QEMU's controller reports; mouse_init writes it back changed.
    fake::i8042_mode = fake::controller_mode::answers;
    fake::i8042_config = 0x41;
}

// Rows kept on either side of the framebuffer, filled with a mark that no
// frame may overwrite.
inline constexpr int guard_rows = 4;
inline constexpr uint32_t guard_mark = 0xA5C3E10F;

struct host_memory {
    std::vector<uint32_t> words;
    size_t guard_words;  // on each side
};

inline host_memory &framebuffer_memory() {
    static host_memory memory;
    return memory;
}

// Hands the video layer a width x height framebuffer in host memory, as the
// boot loader's tag would describe it; false when the layer refuses it. The
// pixels are left as the last input drew them; only the guards are set again.
inline bool host_framebuffer(int width, int height) {
    host_memory &m = framebuffer_memory();
    const size_t guard_words = static_cast<size_t>(guard_rows) * width;
    const size_t total = static_cast<size_t>(width) * height + 2 * guard_words;
    if (m.words.size() != total) m.words.resize(total);
    m.guard_words = guard_words;
    for (size_t i = 0; i < guard_words; ++i) m.words[i] = m.words[total - 1 - i] = guard_mark;
    fake::framebuffer_tag fb;
    fb.address = reinterpret_cast<uintptr_t>(m.words.data() + guard_words);
    fb.width = static_cast<uint32_t>(width);
    fb.height = static_cast<uint32_t>(height);
    fb.pitch = fb.width * 4;
    fake::boot_info info;
    info.framebuffer(fb).end();
    return i386_video_init(info.address()) == 1;
}

// Whether every frame since host_framebuffer stayed inside the framebuffer.
inline bool framebuffer_guards_intact() {
    const host_memory &m = framebuffer_memory();
    const size_t n = m.words.size();
    for (size_t i = 0; i < m.guard_words; ++i) {
        if (m.words[i] != guard_mark || m.words[n - 1 - i] != guard_mark) return false;
    }
    return true;
}

// The fake's records of port and clock accesses grow with every frame; the
// targets do not read them.
inline void drop_access_records() {
    fake::port_writes.clear();
    fake::cmos_reads.clear();
    fake::serial.clear();
}

}  // namespace fuzz
