// The one carve of usable RAM: the choice over memory maps and kept ranges,
// and the kept ranges the kernel gathers itself (image, boot information,
// framebuffer, device window, firmware tables read through pc_physical).
#include <stdint.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fakes/boot_info.h"
#include "fakes/fake_platform.h"
#include "kernel/dev/bytes.h"
#include "kernel/dev/paging.h"
#include "kernel/dev/platform.h"
#include "kernel/dev/ram_carve.h"

namespace {

constexpr uint64_t MiB = 1ull << 20;
constexpr uint64_t GiB = 1ull << 30;
// Both buffers of a 1280 x 720 screen.
constexpr uint32_t frame_720p = 2 * 1280 * 720 * 4;
// Works out to 0x221000, one past the image's last byte. The size is a literal, so it has to
// change along with the fake's image size, or the overlap checks below test the wrong range.
constexpr uint64_t image_end = 0x100000 + 1183744;  // the fake's image size

struct choose_case {
    const char *name;
    std::vector<fake::mmap_entry> map;
    // Each range is a first address and an end that is not itself kept, so two ranges may touch
    // without overlapping.
    std::vector<carve_range> keep;
    uint32_t bytes;
    // Zero stands for no place found.
    uint32_t expected;
};

// The map OVMF handed over at -m 2048 (q35), read back from the guest: the
// only usable range above the EFI system table at 0x7F5EB018 (in the
// reserved range from 0x7F4EC000) holds 7,299,072 bytes, too few.
std::vector<fake::mmap_entry> ovmf_2048_mib_map() {
    // A 720p request needs 0x708000 bytes. The usable range at 0x100000 has 0x706000, too short
    // even before the image is taken out, so the first that fits is the one at 0x900000.
    return {{0x0, 0xA0000, 1},          {0x100000, 0x706000, 1},    {0x806000, 0x2000, 4},
            {0x808000, 0x8000, 1},      {0x810000, 0xF0000, 4},     {0x900000, 0x7E1A0000, 1},
            {0x7EAA0000, 0x102000, 2},  {0x7EBA2000, 0x94A000, 1},  {0x7F4EC000, 0x100000, 2},
            {0x7F5EC000, 0x100000, 20}, {0x7F6EC000, 0x80000, 2},   {0x7F76C000, 0x12000, 3},
            {0x7F77E000, 0x80000, 4},   {0x7F7FE000, 0x6F6000, 1},  {0x7FEF4000, 0x84000, 2},
            {0x7FF78000, 0x88000, 4},   {0xB0000000, 0x10000000, 2}, {0xFFC00000, 0x400000, 2}};
}

// The boot information starts where the image ends and stops in mid-page, at 0x221800.
const std::vector<carve_range> image_and_info = {{0x100000, image_end}, {image_end, image_end + 0x800}};

TEST(RamCarve, ChoosesTheLowestPlaceClearOfEverythingKept) {
    // 0x221800 rounds up to 0x222000, the first whole page past both kept ranges.
    const uint64_t after_info = (image_end + 0x800 + 0xFFF) & ~0xFFFull;
    // The sizes sit close to the limits. With the window kept from 0x400000, the gap after the
    // image is only 0x1DF000 bytes, so the answer is 0x4400000, where the window ends. A range
    // from 0xFF000000 has 16 MiB left below 4 GiB and fits; one from 0xFFA00000 has 6 MiB left and
    // does not.
    const choose_case cases[] = {
        {"QEMU -m 128: right after the image and the boot information", fake::qemu_128_mib_map(), image_and_info,
         frame_720p, static_cast<uint32_t>(after_info)},
        {"QEMU -m 6: too little memory", {{0, 0x9FC00, 1}, {0x100000, 0x4E0000, 1}, {0x5E0000, 0x20000, 2}},
         image_and_info, frame_720p, 0},
        {"OVMF -m 2048: the big range low down, not the one above the system table", ovmf_2048_mib_map(),
         image_and_info, frame_720p, 0x900000},
        {"OVMF -m 2048 at 3840 x 2160: still the big range", ovmf_2048_mib_map(), image_and_info,
         2 * 3840 * 2160 * 4, 0x900000},
        {"OVMF -m 2048 with the tables inside the big range: past them",
         ovmf_2048_mib_map(),
         {{0x100000, image_end}, {0x7E000000, 0x7E001000}, {0x900000, 0x901000}},
         frame_720p, 0x901000},
        {"the device window after the image: past the window", fake::qemu_128_mib_map(),
         {{0x100000, image_end}, {0x400000, 0x400000 + 64 * MiB}}, frame_720p, 0x4400000},
        {"a window touching the place from above leaves it", fake::qemu_128_mib_map(),
         {{0x100000, 0x200000}, {0x200000 + frame_720p, 0x200000 + frame_720p + 64 * MiB}}, frame_720p, 0x200000},
        {"a kept range one byte into the place moves it", fake::qemu_128_mib_map(),
         {{0x100000, 0x200000}, {0x200000 + frame_720p - 1, 0x200000 + frame_720p}}, frame_720p,
         0x200000 + frame_720p},
        {"a range that holds exactly the bytes", {{0x100000, 0x100000, 1}, {0x10000000, frame_720p, 1}}, {},
         frame_720p, 0x10000000},
        {"a page short", {{0x100000, 0x100000, 1}, {0x10000000, frame_720p - 4096, 1}}, {}, frame_720p, 0},
        {"an unaligned start rounds up to the page", {{0x1000010, 2 * frame_720p, 1}}, {}, frame_720p, 0x1001000},
        {"a lower range listed later wins", {{0x20000000, 32 * MiB, 1}, {0x1000000, 32 * MiB, 1}}, {}, frame_720p,
         0x1000000},
        {"below 1 MiB is never used", {{0, 0x2000000, 1}}, {}, 0x10000, 0x100000},
        {"only above 4 GiB: nothing", {{0, 0x9FC00, 1}, {4 * GiB, 4 * GiB, 1}}, {}, frame_720p, 0},
        {"a range across 4 GiB is cut there: room below", {{0xFF000000, 32 * MiB, 1}}, {}, frame_720p, 0xFF000000},
        {"a range across 4 GiB is cut there: no room below", {{0xFFA00000, 32 * MiB, 1}}, {}, frame_720p, 0},
        {"reserved and ACPI ranges are not usable", {{0x100000, 512 * MiB, 2}, {0x30000000, 64 * MiB, 3}}, {},
         frame_720p, 0},
        {"pieces each too small: nothing", {{0x100000, 4 * MiB, 1}, {0x600000, 4 * MiB, 1}}, {}, frame_720p, 0},
        {"nothing asked: nothing", fake::qemu_128_mib_map(), {}, 0, 0},
    };
    for (const choose_case &c : cases) {
        SCOPED_TRACE(c.name);
        fake::boot_info info;
        const uint32_t address = info.mmap(c.map).end().address();
        const uint8_t *block = phys_ptr(address);
        // The block's first 32-bit word is passed as its size. With an empty keep list the count
        // is 0, so the pointer may be null.
        EXPECT_EQ(i386_carve_choose(block, load_u32(block), c.keep.data(), static_cast<uint32_t>(c.keep.size()), c.bytes),
                  c.expected);
    }
}

// Several memory-map tags count alike; a bad tag ends the walk.
TEST(RamCarve, ReadsEveryMapTagUpToABadOne) {
    // The first map's 1 MiB is too small, so 0x2000000 can come back only if the second tag is
    // read as well.
    fake::boot_info two;
    const uint32_t a = two.mmap({{0x100000, 1 * MiB, 1}}).mmap({{0x2000000, 16 * MiB, 1}}).end().address();
    EXPECT_EQ(i386_carve_choose(phys_ptr(a), load_u32(phys_ptr(a)), nullptr, 0, frame_720p), 0x2000000u);
    // A tag size of 4 is less than the 8-byte tag header. The walk stops there, the 16 MiB map
    // behind it goes unseen, and the 1 MiB before it cannot hold the request.
    fake::boot_info bad;
    const uint32_t b = bad.mmap({{0x100000, 1 * MiB, 1}}).tag(99, 4).mmap({{0x2000000, 16 * MiB, 1}}).end().address();
    EXPECT_EQ(i386_carve_choose(phys_ptr(b), load_u32(phys_ptr(b)), nullptr, 0, frame_720p), 0u);
    // 16 MiB would be ample, so a result of 0 shows that the entries were not used.
    fake::boot_info entries;
    const uint32_t c = entries.mmap({{0x2000000, 16 * MiB, 1}}, 20).end().address();  // entries too short
    EXPECT_EQ(i386_carve_choose(phys_ptr(c), load_u32(phys_ptr(c)), nullptr, 0, frame_720p), 0u);
}

// Both ranges exclude their end, so touching is not meeting: 0x708000 bytes at 0x200000 do not
// meet a range starting at 0x908000. The 64-bit sum cannot wrap for places below 4 GiB.
bool meets(uint64_t at, uint64_t bytes, uint64_t first, uint64_t end) { return at < end && first < at + bytes; }

// What the kernel keeps out itself, each range placed where the lowest
// place would otherwise be.
struct kept_case {
    const char *name;
    // Adds tags but leaves the block open, since the loop calls end() itself. A plain function
    // pointer takes only lambdas without captures, so they use namespace-scope data.
    void (*prepare)(fake::boot_info &info);
    uint32_t expected;
    // Set when paging must be turned on before the carve, so that a device window already occupies
    // RAM.
    bool window = false;
};

constexpr uint64_t base = 0x10000000;  // a usable range of 256 MiB from 256 MiB
// The image's addresses from 1 MiB are not usable RAM in this map, so with nothing else kept the
// lowest place is base itself.
const std::vector<fake::mmap_entry> plain_map = {{0, 0x9FC00, 1}, {base, 256 * MiB, 1}};

TEST(RamCarve, KeepsClearOfWhatTheKernelUses) {
    const kept_case cases[] = {
        {"nothing in the way", [](fake::boot_info &info) { info.mmap(plain_map); }, static_cast<uint32_t>(base)},
        {"the framebuffer",
         [](fake::boot_info &info) {
             // The page left below the framebuffer is too small, so the place moves past its
             // 0x384000 bytes, to 0x10385000.
             fake::framebuffer_tag fb;
             fb.address = base + 0x1000;
             info.mmap(plain_map).framebuffer(fb);
         },
         static_cast<uint32_t>(base + 0x1000 + 1280 * 720 * 4)},
        {"the EFI system table",
         [](fake::boot_info &info) {
             // The tag carries the table's address as 8 bytes after its 8-byte header, hence size
             // 16. The expected base + 0x4000 means the kept range reaches into the page after the
             // table's own.
             std::vector<uint8_t> p(8, 0);
             const uint64_t table = base + 0x2018;
             memcpy(p.data(), &table, 8);
             info.mmap(plain_map).tag(12, 16, p);
         },
         static_cast<uint32_t>(base + 0x3000 + 0x1000)},
        {"a firmware table read through pc_physical",
         [](fake::boot_info &info) {
             info.mmap(plain_map);
             // Entered straight into the fake's request list, without a read. The few bytes near
             // base cost the whole first page, because places are page-aligned.
             fake::physical_requests.push_back({base + 0x10, 0x1F});
         },
         static_cast<uint32_t>(base + 0x1000)},
        // Paging on for a device above 4 GiB puts the window at the lowest
        // 2 MiB boundary of usable RAM clear of the image.
        {"the device window", [](fake::boot_info &info) { info.mmap(plain_map); },
         static_cast<uint32_t>(base + i386_window_bytes), true},
    };
    for (const kept_case &c : cases) {
        SCOPED_TRACE(c.name);
        fake::power_on();
        i386_paging_forget();
        // Only one carve succeeds per run, so without this each case after the first would be
        // refused.
        i386_carve_forget();
        fake::boot_info info;
        c.prepare(info);
        const uint32_t address = info.end().address();
        if (c.window) {
            fake::cpuid_leaves[1] = {0x000306A9, 0, 0, 1u << 6};
            // The window is placed in usable RAM, so the map has to be recorded before the
            // mapping, and the mapping made before the carve that must avoid it. The device at 32
            // GiB is what makes paging necessary.
            i386_paging_boot_info(address);
            uint32_t mapped = 0;
            EXPECT_EQ(i386_mmio_map(0x800000000ull, 0x4000, &mapped), 1);
        }
        uint32_t at = 0;
        // This early refusal must not use up the single carve, which the next call still needs.
        EXPECT_EQ(i386_carve(frame_720p, &at), 0) << "before the boot information is recorded";
        i386_carve_boot_info(address);
        ASSERT_EQ(i386_carve(frame_720p, &at), 1);
        EXPECT_EQ(at, c.expected);
        EXPECT_FALSE(meets(at, frame_720p, address, address + info.size()));
        EXPECT_FALSE(meets(at, frame_720p, 0x100000, image_end));
        uint32_t again = 0;
        EXPECT_EQ(i386_carve(frame_720p, &again), 0) << "one carve for the whole run";
        // The next test does not reset paging itself, so the window is dropped here.
        i386_paging_forget();
    }
}

TEST(RamCarve, NoRoomGivesNothing) {
    fake::power_on();
    i386_carve_forget();
    fake::boot_info info;
    // 5 MiB is less than the 7,372,800 bytes asked for, even before the image is taken out.
    i386_carve_boot_info(info.mmap({{0, 0x9FC00, 1}, {0x100000, 5 * MiB, 1}}).end().address());
    uint32_t at = 0;
    EXPECT_EQ(i386_carve(frame_720p, &at), 0);
    EXPECT_EQ(at, 0u);
}

}  // namespace
