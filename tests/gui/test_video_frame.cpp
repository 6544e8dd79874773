// The frame in RAM: drawing lands in RAM, the present step sends the screen
// only what differs from its copy, and the first present sends everything.
// The screen is guarded, so a store that does not go through the fake's
// counting pc_video_copy faults.
#include <stdint.h>
#include <string.h>
#include <sys/mman.h>

#include <vector>

#include <gtest/gtest.h>

#include "fakes/boot_info.h"
#include "fakes/fake_platform.h"
#include "gui/video.h"

namespace {

constexpr uint32_t pattern = 0x00C0FFEE;

// A screen of w x h (pitch in bytes, 0 for 4 x w) with page-aligned video
// memory holding a pattern, and RAM for the frame holding zeros.
struct ram_screen {
    int w, h;
    uint32_t pitch;
    size_t bytes;
    uint32_t *video;
    std::vector<uint32_t> ram;
    fake::boot_info info;

    ram_screen(int width, int height, uint32_t row_bytes = 0)
        : w(width), h(height), pitch(row_bytes ? row_bytes : 4 * static_cast<uint32_t>(width)),
          bytes((static_cast<size_t>(pitch) * h + 4095) & ~size_t{4095}) {
        video = static_cast<uint32_t *>(mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        for (size_t i = 0; i < bytes / 4; ++i) video[i] = pattern ^ static_cast<uint32_t>(i);
        fake::framebuffer_tag fb;
        fb.address = reinterpret_cast<uintptr_t>(video);
        fb.width = static_cast<uint32_t>(w);
        fb.height = static_cast<uint32_t>(h);
        fb.pitch = pitch;
        info.framebuffer(fb).end();
        fake::unguard_screen();
        EXPECT_EQ(i386_video_init(info.address()), 1);
    }
    ~ram_screen() {
        fake::unguard_screen();
        munmap(video, bytes);
    }
    bool take_ram() {
        ram.assign(i386_video_frame_bytes() / 4, 0);
        return i386_video_frame_memory(address(ram.data()), i386_video_frame_bytes()) == 1;
    }
    static uint32_t address(const void *p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }
    uint32_t pixel(int x, int y) const { return video[static_cast<size_t>(y) * (pitch / 4) + x]; }
    uint64_t present() {
        fake::guard_screen(video, bytes);
        const uint64_t before = fake::video_pixels_copied;
        i386_video_present();
        fake::unguard_screen();
        return fake::video_pixels_copied - before;
    }
};

TEST(VideoFrame, WithoutMemoryDrawingGoesStraightToTheScreen) {
    ram_screen s(640, 400);
    EXPECT_EQ(i386_video_in_ram(), 0);
    EXPECT_EQ(i386_video_frame_bytes(), 2u * 640 * 400 * 4);
    i386_video_rect(10, 10, 5, 5, 0x00000000);
    EXPECT_EQ(s.pixel(12, 12), 0u);
    EXPECT_EQ(s.present(), 0u);  // nothing to send: it is already there
}

TEST(VideoFrame, MemoryIsRefusedWhenShortOrGivenTwice) {
    ram_screen s(640, 400);
    std::vector<uint32_t> ram(640 * 400 * 2);
    const uint32_t need = i386_video_frame_bytes();
    EXPECT_EQ(i386_video_frame_memory(ram_screen::address(ram.data()), need - 1), 0);
    EXPECT_EQ(i386_video_frame_memory(0, need), 0);
    EXPECT_EQ(i386_video_in_ram(), 0);
    EXPECT_EQ(i386_video_frame_memory(ram_screen::address(ram.data()), need), 1);
    EXPECT_EQ(i386_video_frame_memory(ram_screen::address(ram.data()), need), 0);
    EXPECT_EQ(i386_video_in_ram(), 1);
}

// The RAM under the copy starts as zeros; a present that took that for the
// screen's contents would leave the pattern under every black pixel.
TEST(VideoFrame, FirstPresentSendsEveryPixelWhateverTheRamHeld) {
    ram_screen s(640, 400);
    ASSERT_TRUE(s.take_ram());
    i386_video_rect(0, 0, 640, 400, 0x00000000);
    i386_video_rect(100, 100, 20, 10, 0x00FF0000);
    EXPECT_EQ(s.pixel(0, 0), pattern);  // the drawing stayed in RAM
    EXPECT_EQ(s.present(), 640u * 400);
    for (int y = 0; y < 400; ++y) {
        for (int x = 0; x < 640; ++x) {
            const bool red = x >= 100 && x < 120 && y >= 100 && y < 110;
            ASSERT_EQ(s.pixel(x, y), red ? 0x00FF0000u : 0u) << x << "," << y;
        }
    }
    EXPECT_EQ(s.present(), 0u);  // unchanged frame: nothing more
}

struct change_case {
    const char *name;
    void (*draw)();
    int64_t sent;    // pixels that differ from the frame before; -1: some (glyphs)
    int64_t copies;  // runs they go in; -1: one or more
};

TEST(VideoFrame, LaterPresentsSendOnlyWhatDiffersInRuns) {
    const change_case cases[] = {
        {"one pixel", [] { i386_video_rect(5, 7, 1, 1, 0x00FFFFFF); }, 1, 1},
        {"a block: one run per row", [] { i386_video_rect(30, 20, 12, 4, 0x00FFFFFF); }, 48, 4},
        {"repainted the same: nothing", [] { i386_video_rect(0, 0, 640, 400, 0x00102030); }, 0, 0},
        {"a row's last pixel and the next row's first are two runs",
         [] {
             i386_video_rect(639, 3, 1, 1, 0x00FFFFFF);
             i386_video_rect(0, 4, 1, 1, 0x00FFFFFF);
         },
         2, 2},
        {"two changes with one same pixel between are two runs",
         [] {
             i386_video_rect(10, 9, 3, 1, 0x00FFFFFF);
             i386_video_rect(11, 9, 1, 1, 0x00102030);
         },
         2, 2},
        {"changed back and forth in one frame: nothing",
         [] {
             i386_video_rect(50, 50, 100, 100, 0x00FFFFFF);
             i386_video_rect(50, 50, 100, 100, 0x00102030);
         },
         0, 0},
        {"text", [] { i386_video_text(200, 200, "Hi", 0x00FFFFFF, 0x00102030); }, -1, -1},
    };
    for (const change_case &c : cases) {
        SCOPED_TRACE(c.name);
        ram_screen s(640, 400);
        ASSERT_TRUE(s.take_ram());
        i386_video_rect(0, 0, 640, 400, 0x00102030);
        s.present();
        const uint64_t copies = fake::video_copies;
        c.draw();
        std::vector<uint32_t> frame(s.ram.begin(), s.ram.begin() + 640 * 400);
        const uint64_t sent = s.present();
        if (c.sent >= 0) {
            EXPECT_EQ(sent, static_cast<uint64_t>(c.sent));
            EXPECT_EQ(fake::video_copies - copies, static_cast<uint64_t>(c.copies));
        } else {
            EXPECT_GT(sent, 20u);  // the glyphs' inked pixels
            EXPECT_LT(fake::video_copies - copies, sent);
        }
        for (int i = 0; i < 640 * 400; ++i) ASSERT_EQ(s.video[i], frame[i]) << i;
    }
}

// Rows with padding: the frame keeps the framebuffer's layout, and the
// padding is neither compared nor sent.
TEST(VideoFrame, PaddedRowsKeepTheirLayout) {
    ram_screen s(640, 400, 640 * 4 + 64);
    EXPECT_EQ(i386_video_frame_bytes(), 2u * (640 * 4 + 64) * 400);
    ASSERT_TRUE(s.take_ram());
    const uint32_t padding = s.pixel(640, 10);
    i386_video_rect(0, 0, 640, 400, 0x00102030);
    EXPECT_EQ(s.present(), 640u * 400);
    EXPECT_EQ(s.pixel(640, 10), padding);
    i386_video_rect(630, 10, 20, 2, 0x00FFFFFF);
    EXPECT_EQ(s.present(), 20u);
    EXPECT_EQ(s.pixel(639, 11), 0x00FFFFFFu);
    EXPECT_EQ(s.pixel(0, 11), 0x00102030u);
    EXPECT_EQ(s.pixel(640, 10), padding);
}

}  // namespace
