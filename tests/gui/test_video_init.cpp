// Judging the loader's framebuffer: which boot-information blocks give a
// drawing surface. Every block is copied into memory of exactly its stated
// size, so AddressSanitizer stops any read past it; framebuffer addresses
// point at unmapped memory, so touching the framebuffer would crash.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fakes/boot_info.h"
#include "gui/video.h"
#include "support/fresh_process.h"

namespace {

// Kept in 64 bits because an end address of exactly 4 GiB no longer fits in 32.
constexpr uint64_t four_gib = 0x100000000ull;

// Copies the finished block into a buffer of exactly min(total, built) bytes
// at the given misalignment and asks the video layer to judge it.
int judge(fake::boot_info &block, uint32_t total = 0, uint32_t misalign = 0) {
    const uint8_t *built = reinterpret_cast<const uint8_t *>(static_cast<uintptr_t>(block.address(total)));
    // The stated size is read back from the block's first four bytes, so it is the number the
    // video layer will see. If it is smaller than what was built, the copy is cut there; if it is
    // larger, only the built bytes are copied.
    uint32_t stated;
    memcpy(&stated, built, 4);
    const size_t bytes = stated < block.size() ? stated : block.size();
    void *memory = nullptr;
    // The allocation is 8-byte aligned and holds misalign extra bytes in front, so the block still
    // ends exactly where the allocation ends. A misalign of 4 gives an address that is 4 past a
    // multiple of 8.
    if (posix_memalign(&memory, 8, bytes + misalign) != 0) abort();
    memcpy(static_cast<uint8_t *>(memory) + misalign, built, bytes);
    // The block address is passed in 32 bits, so the heap has to lie below 4 GiB for the call to
    // see this copy.
    const int result = i386_video_init(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(memory) + misalign));
    // The block is gone before the caller asks for width or height, so those answers cannot be
    // read from it later.
    free(memory);
    return result;
}

// A block with the usual first tags and one framebuffer tag.
int judge_framebuffer(const fake::framebuffer_tag &fb) {
    fake::boot_info block;
    // The walk has to step over two tags, the first with a size that is no multiple of 8, before
    // it meets the framebuffer tag.
    block.tag(21, 12).mmap(fake::qemu_128_mib_map()).framebuffer(fb).tag(14, 28).end();
    return judge(block);
}

// QEMU's 1280 x 720 at an address nothing is mapped at in this process.
fake::framebuffer_tag usual() {
    fake::framebuffer_tag fb;
    // At 5120 bytes a row, 720 rows take 0x384000 bytes, so the surface ends at 0xFD384000, still
    // below 4 GiB.
    fb.address = 0xFD000000;
    return fb;
}

// One departure from the usual tag: change edits a fresh copy, and accepted is the value
// i386_video_init must return, 1 or 0.
struct fb_case {
    const char *name;
    std::function<void(fake::framebuffer_tag &)> change;
    int accepted;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of fb_case.
// Without it a failing case would be printed as raw bytes.
void PrintTo(const fb_case &c, std::ostream *os) { *os << c.name; }

class FramebufferTag : public ::testing::TestWithParam<fb_case> {};

// Only the return value is compared. An accepted surface outlives its case, so the size queries
// could be answering for an earlier one.
TEST_P(FramebufferTag, IsJudgedByItsNumbersAlone) {
    fake::framebuffer_tag fb = usual();
    GetParam().change(fb);
    EXPECT_EQ(judge_framebuffer(fb), GetParam().accepted);
}

// Overwrites the pitch with that of unpadded rows, so a case that wants another pitch must set it
// afterwards.
void size(fake::framebuffer_tag &fb, uint32_t w, uint32_t h) {
    fb.width = w;
    fb.height = h;
    fb.pitch = 4 * w;
}

// The end is address + pitch x height; these put it at 4 GiB plus delta.
void end_at_4_gib(fake::framebuffer_tag &fb, int64_t delta) {
    fb.address = four_gib - static_cast<uint64_t>(fb.pitch) * fb.height + delta;
}

// Limits are tried on both sides: 640 to 3840 wide, 400 to 2160 high, and a colour field's
// position plus size at most 32. So 24 + 8 passes while 25 + 8 and 28 + 5 fail; 255 + 1 would come
// to 0 if added in eight bits. In EndWrapsAround64Bits, address plus 0x384000 wraps to 0x383000,
// which looks like a fine end unless the address itself is checked or the overflow is noticed.
const fb_case fb_cases[] = {
    {"Usual1280x720", [](fake::framebuffer_tag &) {}, 1},
    {"Smallest640x400", [](fake::framebuffer_tag &fb) { size(fb, 640, 400); }, 1},
    {"Largest3840x2160", [](fake::framebuffer_tag &fb) { size(fb, 3840, 2160); fb.address = 0xE0000000; }, 1},
    {"TooWide3841", [](fake::framebuffer_tag &fb) { size(fb, 3841, 2160); fb.address = 0xE0000000; }, 0},
    {"TooNarrow639", [](fake::framebuffer_tag &fb) { size(fb, 639, 480); }, 0},
    {"TooLow399", [](fake::framebuffer_tag &fb) { size(fb, 640, 399); }, 0},
    {"TooHigh2161", [](fake::framebuffer_tag &fb) { size(fb, 1280, 2161); }, 0},
    {"PitchOneByteShort", [](fake::framebuffer_tag &fb) { fb.pitch = 4 * fb.width - 1; }, 0},
    {"PitchWithPadding", [](fake::framebuffer_tag &fb) { fb.pitch = 4 * fb.width + 256; }, 1},
    {"AddressBelow1MiB", [](fake::framebuffer_tag &fb) { fb.address = 0xFFFFF; }, 0},
    {"AddressAt1MiB", [](fake::framebuffer_tag &fb) { fb.address = 0x100000; }, 1},
    {"EndsExactlyAt4GiB", [](fake::framebuffer_tag &fb) { end_at_4_gib(fb, 0); }, 1},
    {"EndsOneByteAfter4GiB", [](fake::framebuffer_tag &fb) { end_at_4_gib(fb, 1); }, 0},
    {"AddressAbove4GiB", [](fake::framebuffer_tag &fb) { fb.address = four_gib; }, 0},
    {"EndWrapsAround64Bits", [](fake::framebuffer_tag &fb) { fb.address = 0xFFFFFFFFFFFFF000ull; }, 0},
    {"Indexed", [](fake::framebuffer_tag &fb) { fb.type = 0; }, 0},
    {"EgaText", [](fake::framebuffer_tag &fb) { fb.type = 2; }, 0},
    {"TwentyFourBitsPerPixel", [](fake::framebuffer_tag &fb) { fb.bpp = 24; }, 0},
    {"SixteenBitsPerPixel", [](fake::framebuffer_tag &fb) { fb.bpp = 16; }, 0},
    {"RedMaskSize0", [](fake::framebuffer_tag &fb) { fb.red_bits = 0; }, 0},
    {"GreenMaskSize0", [](fake::framebuffer_tag &fb) { fb.green_bits = 0; }, 0},
    {"BlueMaskSize0", [](fake::framebuffer_tag &fb) { fb.blue_bits = 0; }, 0},
    {"RedMaskSize9", [](fake::framebuffer_tag &fb) { fb.red_bits = 9; }, 0},
    {"GreenMaskSize9", [](fake::framebuffer_tag &fb) { fb.green_bits = 9; }, 0},
    {"BlueMaskSize9", [](fake::framebuffer_tag &fb) { fb.blue_bits = 9; }, 0},
    {"FiveSixFive", [](fake::framebuffer_tag &fb) {
         // Only the fields change and bpp keeps its usual value, so 16 used bits in a wider pixel
         // are accepted, unlike a bpp of 16.
         fb.red_pos = 11, fb.red_bits = 5, fb.green_pos = 5, fb.green_bits = 6, fb.blue_pos = 0, fb.blue_bits = 5;
     }, 1},
    {"FieldEndingAtBit32", [](fake::framebuffer_tag &fb) { fb.red_pos = 24; }, 1},
    {"RedFieldPast32", [](fake::framebuffer_tag &fb) { fb.red_pos = 25; }, 0},
    {"GreenFieldPast32", [](fake::framebuffer_tag &fb) { fb.green_pos = 28, fb.green_bits = 5; }, 0},
    {"BlueFieldPast32", [](fake::framebuffer_tag &fb) { fb.blue_pos = 255, fb.blue_bits = 1; }, 0},
};

// GoogleTest allows only letters, digits and underscores in these names and wants them unique,
// which binds the name column of the table.
INSTANTIATE_TEST_SUITE_P(Video, FramebufferTag, ::testing::ValuesIn(fb_cases),
                         [](const ::testing::TestParamInfo<fb_case> &info) { return std::string(info.param.name); });

TEST(VideoInit, OnlyTheFirstFramebufferTagDecides) {
    fake::framebuffer_tag indexed = usual(), deep = usual();
    indexed.type = 0;
    deep.bpp = 24;
    fake::boot_info a, b;
    // The second tag would be accepted alone, so a result of 0 shows that the walk does not go on
    // to look for a better one.
    a.framebuffer(indexed).framebuffer(usual()).end();
    b.framebuffer(deep).framebuffer(usual()).end();
    EXPECT_EQ(judge(a), 0);
    EXPECT_EQ(judge(b), 0);
}

TEST(VideoInit, PassesOverFramebufferTagsTooShortForColourFields) {
    fake::framebuffer_tag text = usual(), cut = usual();
    text.tag_size = 32;  // a text-mode tag: no colour fields
    // One byte short of the 38 that a tag with colour fields takes. Such a tag is passed over, not
    // refused, so a usable one behind it still counts.
    cut.tag_size = 37;
    fake::boot_info a, b, c;
    a.framebuffer(text).framebuffer(usual()).end();
    b.framebuffer(cut).framebuffer(usual()).end();
    c.framebuffer(text).end();
    EXPECT_EQ(judge(a), 1);
    EXPECT_EQ(judge(b), 1);
    EXPECT_EQ(judge(c), 0);
}

TEST(VideoInit, RefusesBadBlockAddresses) {
    fake::boot_info block;
    block.framebuffer(usual()).end();
    EXPECT_EQ(i386_video_init(0), 0);
    // The same block is accepted on the next line when aligned, so the 4-byte shift alone causes
    // this refusal.
    EXPECT_EQ(judge(block, 0, 4), 0);
    EXPECT_EQ(judge(block, 0, 0), 1);
}

TEST(VideoInit, RefusesTotalSizesOutside16BytesTo16MiB) {
    fake::boot_info small;
    small.tag(0, 8);
    EXPECT_EQ(judge(small, 15), 0);
    fake::boot_info huge;
    huge.framebuffer(usual()).end();
    // One byte over 16 MiB. The framebuffer tag is good and lies within the copied bytes, so only
    // the stated total can refuse it.
    EXPECT_EQ(judge(huge, 0x1000001), 0);
}

TEST(VideoInit, AcceptsATotalSizeOfExactly16MiB) {
    fake::boot_info block;
    block.framebuffer(usual()).end();
    const uint32_t total = 0x1000000;
    // The full 16 MiB really exists here, which judge would not provide because it copies just the
    // built bytes. Elements of uint64_t give the 8-byte alignment the block needs.
    std::vector<uint64_t> memory(total / 8, 0);
    const uint8_t *built = reinterpret_cast<const uint8_t *>(static_cast<uintptr_t>(block.address(total)));
    memcpy(memory.data(), built, block.size());
    EXPECT_EQ(i386_video_init(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(memory.data()))), 1);
}

TEST(VideoInit, RefusesTagsThatBreakTheWalk) {
    struct walk_case {
        const char *what;
        std::function<void(fake::boot_info &)> build;
        uint32_t total;
    };
    // Where a good framebuffer tag follows the defect, a walk that carried on would return 1. A
    // tag size of 0 would also keep a careless walk on the same tag for ever. The last total, 8 +
    // 16 + 4, leaves four bytes of an eight-byte tag header.
    const walk_case cases[] = {
        {"tag size below 8", [](fake::boot_info &b) { b.tag(4, 7).framebuffer(usual()).end(); }, 0},
        {"tag size 0", [](fake::boot_info &b) { b.tag(4, 0).framebuffer(usual()).end(); }, 0},
        {"tag running past the block", [](fake::boot_info &b) { b.tag(4, 4096).framebuffer(usual()).end(); }, 8 + 64},
        {"framebuffer tag one byte past the block", [](fake::boot_info &b) { b.framebuffer(usual()); }, 8 + 37},
        {"end tag before the framebuffer", [](fake::boot_info &b) { b.end().framebuffer(usual()).end(); }, 0},
        {"no framebuffer tag", [](fake::boot_info &b) { b.mmap(fake::qemu_128_mib_map()).end(); }, 0},
        {"tags stop without an end tag", [](fake::boot_info &b) { b.mmap(fake::qemu_128_mib_map()); }, 0},
        {"block cut inside a tag header", [](fake::boot_info &b) { b.tag(4, 16).framebuffer(usual()); }, 8 + 16 + 4},
    };
    for (const walk_case &c : cases) {
        fake::boot_info block;
        c.build(block);
        EXPECT_EQ(judge(block, c.total), 0) << c.what;
    }
}

TEST(VideoInit, AcceptsAFramebufferTagEndingExactlyAtTheBlockEnd) {
    fake::boot_info block;
    block.framebuffer(usual());
    // The 8-byte block header and the 38-byte tag make 46 bytes. Neither an end tag nor padding to
    // a multiple of 8 is needed behind the tag that decides; with 45 bytes the block is refused.
    EXPECT_EQ(judge(block, 8 + 38), 1);
}

TEST(VideoInit, QueriesAreZeroUntilAFramebufferIsAccepted) {
    // The zeros below hold only while no earlier case in this process has had a surface accepted.
    if (!support::first_case_in_process()) GTEST_SKIP() << "an accepted surface stays for the whole process";
    EXPECT_EQ(i386_video_width(), 0);
    EXPECT_EQ(i386_video_height(), 0);
    EXPECT_EQ(i386_video_framebuffer_bytes(), 0u);
    fake::framebuffer_tag refused = usual();
    refused.bpp = 24;
    EXPECT_EQ(judge_framebuffer(refused), 0);
    EXPECT_EQ(i386_video_width(), 0);
    EXPECT_EQ(i386_video_framebuffer_bytes(), 0u);

    fake::framebuffer_tag fb = usual();
    // Padding shows that the byte count follows the pitch: 5184 x 720 = 3732480, not the 3686400
    // of the visible pixels.
    fb.pitch = 4 * 1280 + 64;
    ASSERT_EQ(judge_framebuffer(fb), 1);
    EXPECT_EQ(i386_video_width(), 1280);
    EXPECT_EQ(i386_video_height(), 720);
    EXPECT_EQ(i386_video_framebuffer_bytes(), (4u * 1280 + 64) * 720);
}

TEST(VideoInit, ARefusedBlockLeavesTheAcceptedSurfaceAlone) {
    // Accepting a surface here first makes the case independent of which cases ran before it.
    ASSERT_EQ(judge_framebuffer(usual()), 1);
    fake::framebuffer_tag other = usual();
    size(other, 640, 480);
    // The 640 x 480 size is acceptable in itself and only the red field is refused, so a width of
    // 640 afterwards would mean that values were stored before the judging was finished.
    other.red_bits = 0;
    EXPECT_EQ(judge_framebuffer(other), 0);
    EXPECT_EQ(i386_video_width(), 1280);
    EXPECT_EQ(i386_video_height(), 720);
}

}  // namespace
