// The device window: paging only for a device above 4 GiB, the window in
// usable RAM clear of the image and the boot information, the identity map
// keeping memory types, the window's pages uncached, and the refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes/boot_info.h"
#include "fakes/fake_platform.h"
#include "fakes/fake_xhci.h"
#include "fixtures/usb_descriptors.h"
#include "gui/video.h"
#include "kernel/dev/paging.h"
#include "kernel/dev/xhci.h"

namespace {

constexpr uint64_t MiB = 1ull << 20;
constexpr uint64_t GiB = 1ull << 30;
constexpr uint32_t pae = 1u << 6, msr = 1u << 5, mtrr = 1u << 12;

// A processor with these leaf-1 features, and physical address bits when
// it has the extended leaf.
void processor(uint32_t features, uint32_t width = 0) {
    fake::cpuid_leaves[1] = {0x000306A9, 0, 0, features};
    if (width) {
        fake::cpuid_leaves[0x80000000u] = {0x80000008u, 0, 0, 0};
        fake::cpuid_leaves[0x80000008u] = {width, 0, 0, 0};
    }
}

// Memory-type ranges as firmware leaves them: enabled, with these variable
// ranges (base with its type, mask with the valid bit).
void mtrrs(const std::vector<std::pair<uint64_t, uint64_t>> &ranges) {
    fake::msrs[0xFE] = ranges.size();
    fake::msrs[0x2FF] = 0x806;  // enabled, write-back by default
    for (size_t n = 0; n < ranges.size(); ++n) {
        fake::msrs[0x200 + 2 * n] = ranges[n].first;
        fake::msrs[0x201 + 2 * n] = ranges[n].second | 0x800;
    }
}

struct machine {
    fake::boot_info info;
    explicit machine(std::vector<fake::mmap_entry> map = fake::qemu_128_mib_map()) {
        i386_paging_boot_info(info.mmap(map).end().address());
    }
};

std::vector<std::string> lines() {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t i; (i = fake::serial.find('\n', start)) != std::string::npos; start = i + 1) {
        std::string line = fake::serial.substr(start, i - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out.push_back(line);
    }
    return out;
}

uint64_t directory_entry(uint64_t address) {
    const uint64_t *pdpt = reinterpret_cast<const uint64_t *>(static_cast<uintptr_t>(fake::paging_pdpt));
    const uint64_t *dir = reinterpret_cast<const uint64_t *>(static_cast<uintptr_t>(pdpt[address >> 30] & ~0xFFFull));
    return dir[(address >> 21) & 511];
}

uint64_t table_entry(uint64_t address) {
    const uint64_t de = directory_entry(address);
    const uint64_t *table = reinterpret_cast<const uint64_t *>(static_cast<uintptr_t>(de & ~0xFFFull));
    return table[(address >> 12) & 511];
}

TEST(Paging, DevicesBelow4GibLeavePagingOff) {
    processor(pae | msr | mtrr);
    machine m;
    uint32_t mapped = 0;
    ASSERT_EQ(i386_mmio_map(0xFEB00000, 0x4000, &mapped), 1);
    EXPECT_EQ(mapped, 0xFEB00000u);
    ASSERT_EQ(i386_mmio_map(0xFFFFF000, 0x1000, &mapped), 1);  // ending exactly at 4 GiB
    EXPECT_EQ(fake::paging_pdpt, 0u);
    EXPECT_EQ(fake::serial, "");
    uint32_t start = 1, bytes = 1;
    i386_device_window(&start, &bytes);
    EXPECT_EQ(bytes, 0u);
}

TEST(Paging, AHighBarIsReachedThroughTheWindowUncached) {
    processor(pae | msr | mtrr, 40);
    mtrrs({{0xC0000000, ~(GiB - 1) & 0xFFFFFFFFFFull}});  // SeaBIOS: 3 GiB up uncached
    machine m;
    uint32_t mapped = 0;
    ASSERT_EQ(i386_mmio_map(0xE000000000ull + 0x123, 0x4000, &mapped), 1);
    EXPECT_EQ(lines(), (std::vector<std::string>{"[boot32] pae-window-devices=1"}));
    ASSERT_NE(fake::paging_pdpt, 0u);
    uint32_t start = 0, bytes = 0;
    i386_device_window(&start, &bytes);
    // The image (from 1 MiB) ends below 4 MiB: the first 2 MiB boundary after it.
    const uint64_t image_end = 0x100000 + fake::kernel_image_bytes;
    EXPECT_EQ(start, (image_end + 2 * MiB - 1) & ~(2 * MiB - 1));
    EXPECT_EQ(bytes, i386_window_bytes);
    EXPECT_EQ(mapped, start + 0x123);
    for (uint32_t page = 0; page < 4; ++page) {
        EXPECT_EQ(fake::translate(mapped + page * 4096), 0xE000000123ull + page * 4096);
        EXPECT_EQ(table_entry(mapped + page * 4096) & 0x1F, 0x1Bu) << "present, writable, write-through, uncached";
    }
    // 0x123 to 0x4123 takes five pages; past them the window maps nothing.
    EXPECT_EQ(fake::translate(start + 0x4FFC), 0xE000004FFCull);
    EXPECT_EQ(fake::translate(start + 0x5000), ~0ull);
    // A second device follows in the window; the count goes up.
    fake::serial.clear();
    ASSERT_EQ(i386_mmio_map(0xE000010000ull, 0x1000, &mapped), 1);
    EXPECT_EQ(mapped, start + 0x5000);
    EXPECT_EQ(lines(), (std::vector<std::string>{"[boot32] pae-window-devices=2"}));
}

TEST(Paging, TheIdentityMapKeepsEveryAddressAndItsMemoryType) {
    processor(pae | msr | mtrr);
    // A 1 MiB uncached range at 0x7FF00000 splits the 2 MiB page that holds it.
    mtrrs({{0x80000000, 0xF80000000ull}, {0x7FF00000, 0xFFFF00000ull}});
    machine m;
    uint32_t mapped = 0;
    ASSERT_EQ(i386_mmio_map(0x100000000ull, 0x1000, &mapped), 1);
    uint32_t start = 0, bytes = 0;
    i386_device_window(&start, &bytes);
    for (uint64_t a : {0x0ull, 0xB8000ull, 0x100000ull, 0x1FFFFFull, 0x7FE00000ull, 0x7FF00000ull, 0x80000000ull,
                       0xFD000000ull, 0xFFFFF000ull}) {
        EXPECT_EQ(fake::translate(static_cast<uint32_t>(a)), a) << std::hex << a;
    }
    // 4 KiB pages below 2 MiB and in the mixed page; large pages elsewhere,
    // all with the memory type the ranges give (no cache bits of their own).
    EXPECT_EQ(directory_entry(0) & 0x80, 0u);
    EXPECT_EQ(directory_entry(0x7FE00000) & 0x80, 0u);
    EXPECT_EQ(table_entry(0x7FF00000) & 0x18, 0u);
    EXPECT_EQ(directory_entry(0x80000000) & 0x98, 0x80u);
    EXPECT_EQ(directory_entry(0x7FC00000) & 0x80, 0x80u);
    // The window itself is not the identity.
    EXPECT_NE(fake::translate(start), static_cast<uint64_t>(start));
}

TEST(Paging, TheWindowStaysClearOfTheImage) {
    processor(pae);
    fake::kernel_image_bytes = 9 * MiB;  // 1 MiB to 10 MiB
    machine m;
    uint32_t mapped = 0;
    ASSERT_EQ(i386_mmio_map(0x100000000ull, 0x1000, &mapped), 1);
    uint32_t start = 0, bytes = 0;
    i386_device_window(&start, &bytes);
    EXPECT_EQ(start, 10 * MiB);
}

struct refusal_case {
    const char *name;
    uint32_t features, width;
    std::vector<fake::mmap_entry> map;
    uint64_t address, length;
    const char *line;
};

void PrintTo(const refusal_case &c, std::ostream *os) { *os << c.name; }

class PagingRefusal : public testing::TestWithParam<refusal_case> {};

TEST_P(PagingRefusal, LeavesPagingOffWithALine) {
    const refusal_case &c = GetParam();
    processor(c.features, c.width);
    machine m(c.map);
    uint32_t mapped = 7;
    EXPECT_EQ(i386_mmio_map(c.address, c.length, &mapped), 0);
    EXPECT_EQ(mapped, 7u);
    EXPECT_EQ(lines(), (std::vector<std::string>{c.line}));
    EXPECT_EQ(fake::paging_pdpt, 0u);
}

const std::vector<fake::mmap_entry> qemu = fake::qemu_128_mib_map();
const std::vector<fake::mmap_entry> small = {{0, 0x9FC00, 1}, {0x100000, 0x3F00000, 1}};  // 64 MiB

INSTANTIATE_TEST_SUITE_P(
    Machines, PagingRefusal,
    testing::Values(
        refusal_case{"no_pae_486", 0, 0, qemu, 0xE000000000ull, 0x4000, "[boot32] pae-window-refused-no-pae"},
        refusal_case{"past_the_physical_width", pae, 36, qemu, 0x1000000000ull, 0x4000,
                     "[boot32] pae-window-refused-physical-width"},
        refusal_case{"range_wraps", pae, 40, qemu, 0xFFFFFFFFFFFFF000ull, 0x2000, "[boot32] pae-window-refused-overflow"},
        refusal_case{"larger_than_the_window", pae, 40, qemu, 0xE000000000ull, i386_window_bytes + 1,
                     "[boot32] pae-window-refused-full"},
        refusal_case{"no_usable_ram_for_the_window", pae, 40, small, 0xE000000000ull, 0x4000,
                     "[boot32] pae-window-refused-no-room"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Paging, OverlappingRangesAreRefused) {
    processor(pae, 40);
    machine m;
    uint32_t mapped = 0;
    ASSERT_EQ(i386_mmio_map(0xE000000000ull, 0x4000, &mapped), 1);
    fake::serial.clear();
    EXPECT_EQ(i386_mmio_map(0xE000003000ull, 0x2000, &mapped), 0);
    EXPECT_EQ(lines(), (std::vector<std::string>{"[boot32] pae-window-refused-overlap"}));
}

TEST(Paging, TooManyMixedPagesKeepPagingOff) {
    processor(pae | msr | mtrr);
    // Nine 1 MiB ranges, each in a 2 MiB page of its own, beside the first page.
    std::vector<std::pair<uint64_t, uint64_t>> ranges;
    for (uint64_t n = 1; n <= i386_split_tables; ++n) ranges.push_back({n * 0x10000000ull, 0xFFFF00000ull});
    mtrrs(ranges);
    machine m;
    uint32_t mapped = 0;
    EXPECT_EQ(i386_mmio_map(0x100000000ull, 0x1000, &mapped), 0);
    EXPECT_EQ(lines(), (std::vector<std::string>{"[boot32] pae-window-refused-memory-types"}));
    EXPECT_EQ(fake::paging_pdpt, 0u);
}

// A framebuffer GOP put above 4 GiB (Above 4G decoding with Resizable BAR).
TEST(Paging, FramebufferAbove4GibIsAcceptedThroughTheWindow) {
    processor(pae, 40);
    fake::framebuffer_tag fb;
    fb.address = 0x7000000000ull;
    fake::boot_info b;
    const uint32_t info = b.mmap(fake::qemu_128_mib_map()).framebuffer(fb).end().address();
    i386_paging_boot_info(info);
    ASSERT_EQ(i386_video_init(info), 1);
    uint32_t start = 0, bytes = 0;
    i386_device_window(&start, &bytes);
    EXPECT_EQ(fake::translate(start), 0x7000000000ull);
    EXPECT_EQ(fake::translate(start + 1280 * 4 * 720 - 4), 0x7000000000ull + 1280 * 4 * 720 - 4);
    EXPECT_EQ(i386_video_width(), 1280);
}

// The controller on the root bus of a UEFI machine: its BAR at 0xE0_0000_0000.
TEST(Paging, XhciAbove4GibComesUpAndItsKeyboardTypes) {
    processor(pae | msr | mtrr, 40);
    machine m;
    fake::xhci_attach({.bar = 0, .bar_64 = true, .bar_high = 0xE0});
    fake::xhci_plug(1, {1, fixture::device_descriptor(), fixture::keyboard_configuration(), true});
    EXPECT_EQ(i386_xhci_start(), 1u);
    EXPECT_EQ(lines(), (std::vector<std::string>{"[boot32] pae-window-devices=1", "[boot32] usb-xhci-ready",
                                                 "[boot32] usb-keyboard-ready"}));
    ASSERT_TRUE(fake::xhci_report(1, 1, {0, 0, 0x04, 0, 0, 0, 0, 0}));  // a
    i386_usb_report r{};
    ASSERT_EQ(i386_xhci_poll(&r), 1);
    EXPECT_EQ(r.bytes[2], 0x04);
}

}  // namespace
