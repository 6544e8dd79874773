// A host framebuffer behind the real video code: builds a boot-information
// block whose framebuffer tag points at host memory, passes it to
// i386_video_init, and reads the pixels back as a picture.
#pragma once

#include <stdint.h>

#include <vector>

#include "fakes/boot_info.h"
#include "picture_io.h"

namespace pic {

class host_screen {
public:
    // A 32-bit RGB framebuffer (red at 16, green at 8, blue at 0) of w x h;
    // pitch 0 means 4 x w. init() says whether the video layer accepted it.
    host_screen(int w, int h, uint32_t pitch = 0);
    bool init();

    image snapshot() const;
    uint32_t pixel(int x, int y) const;
    void clear(uint32_t colour);

    uint32_t *pixels() { return memory_.data(); }
    uint32_t pitch() const { return pitch_; }
    int width() const { return w_; }
    int height() const { return h_; }

private:
    int w_, h_;
    uint32_t pitch_;
    std::vector<uint32_t> memory_;
    fake::boot_info info_;
};

}  // namespace pic
