/*
 * Gives the video code a framebuffer in host memory and reads the drawn pixels back. init() hands
 * over the address of memory_, so the object must outlive all drawing to it.
 */
#include "host_screen.h"

#include "gui/video.h"

namespace pic {

host_screen::host_screen(int w, int h, uint32_t pitch)
    : w_(w), h_(h), pitch_(pitch ? pitch : static_cast<uint32_t>(w) * 4),
      memory_(static_cast<size_t>(pitch_ / 4) * h + 1, 0) {}

bool host_screen::init() {
    fake::framebuffer_tag fb;
    fb.address = reinterpret_cast<uintptr_t>(memory_.data());
    fb.pitch = pitch_;
    fb.width = static_cast<uint32_t>(w_);
    fb.height = static_cast<uint32_t>(h_);
    info_.framebuffer(fb).end();
    return i386_video_init(info_.address()) == 1;
}

image host_screen::snapshot() const {
    image img;
    img.width = w_;
    img.height = h_;
    img.pixels.resize(static_cast<size_t>(w_) * h_);
    for (int y = 0; y < h_; ++y) {
        for (int x = 0; x < w_; ++x) img.pixels[static_cast<size_t>(y) * w_ + x] = pixel(x, y);
    }
    return img;
}

uint32_t host_screen::pixel(int x, int y) const {
    // pitch_ counts bytes, memory_ 32-bit words: a pitch of 2560 steps 640 words per row. The
    // unused top byte is masked off.
    return memory_[static_cast<size_t>(y) * (pitch_ / 4) + x] & 0xFFFFFF;
}

void host_screen::clear(uint32_t colour) {
    for (uint32_t &p : memory_) p = colour;
}

}  // namespace pic
