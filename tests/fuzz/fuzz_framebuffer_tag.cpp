// The framebuffer judgement on arbitrary boot-information blocks: it reads
// only inside the block (whose size field is the input's size) and accepts
// only what it can draw on.
#include <string.h>

#include <vector>

#include "fuzz_target.h"
#include "gui/video.h"

FUZZ_TARGET(framebuffer_tag) {
    if (size < 8 || size > 65536) return 0;
    std::vector<uint64_t> block((size + 7) / 8);
    memcpy(block.data(), data, size);
    const uint32_t total = static_cast<uint32_t>(size);
    memcpy(block.data(), &total, 4);
    const uint32_t address = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(block.data()));
    if (i386_video_init(address)) {
        const int w = i386_video_width(), h = i386_video_height();
        if (w < 640 || w > 3840 || h < 400 || h > 2160) __builtin_trap();
        if (i386_video_framebuffer_bytes() < static_cast<uint32_t>(w) * 4 * h) __builtin_trap();
    }
    return 0;
}
