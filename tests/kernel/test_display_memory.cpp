// A framebuffer larger than the memory of the display device behind it: the
// BAR that holds the address, sized by the standard probe; the desktop's
// refusal, the shell's rows inside the device's memory, and the log line.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "fakes/boot_info.h"
#include "fakes/fake_platform.h"
#include "gui/video.h"
#include "kernel/fb_text.h"
#include "kernel/kernel.h"
#include "kernel/dev/pci.h"

namespace {

constexpr uint64_t MiB = 1ull << 20;

// A type-0 function of the class with BAR values and the sizes they decode,
// memory decoding on as the firmware leaves it.
void add_function(uint32_t bus, uint32_t device, uint32_t class_code, const std::vector<uint32_t> &bars,
                  const std::vector<uint64_t> &sizes) {
    std::array<uint8_t, 256> space{};
    const uint32_t id = 0x11111234, command = 0x00100007, class_word = class_code << 8;
    memcpy(space.data(), &id, 4);
    memcpy(space.data() + 0x04, &command, 4);
    memcpy(space.data() + 0x08, &class_word, 4);
    for (size_t i = 0; i < bars.size(); ++i) memcpy(space.data() + 0x10 + 4 * i, &bars[i], 4);
    const uint32_t key = fake::pci_key(bus, device, 0);
    fake::pci_config[key] = space;
    std::array<uint64_t, 6> s{};
    for (size_t i = 0; i < sizes.size(); ++i) s[i] = sizes[i];
    fake::pci_bar_sizes[key] = s;
}

// A bridge on bus 0 to the given bus.
void add_bridge(uint32_t device, uint32_t secondary) {
    std::array<uint8_t, 256> space{};
    const uint32_t id = 0x22221234, class_word = 0x060400u << 8, header = 0x00010000, buses = secondary << 8;
    memcpy(space.data(), &id, 4);
    memcpy(space.data() + 0x08, &class_word, 4);
    memcpy(space.data() + 0x0C, &header, 4);
    memcpy(space.data() + 0x18, &buses, 4);
    fake::pci_config[fake::pci_key(0, device, 0)] = space;
}

struct room_case {
    const char *name;
    void (*machine)();
    uint64_t address;
    int held;
    uint64_t room;
};

void PrintTo(const room_case &c, std::ostream *os) { *os << c.name; }

void qemu_vga_1_mib() {
    add_function(0, 1, 0x020000, {0xFEB00000}, {0x20000});     // a network card after it
    add_function(0, 2, 0x030000, {0xFEA00008, 0, 0xFEBD4000}, {MiB, 0, 0x1000});
}
void bar_at_a_mib_boundary_from_the_top() { add_function(0, 2, 0x030000, {0xFFF00000}, {MiB}); }
void wide_bar_above_4_gib() {
    // BAR0 is I/O, BAR1-2 a 64-bit prefetchable BAR at 0x70_0000_0000 of 256 MiB.
    add_function(0, 3, 0x030000, {0xC001, 0x0000000C, 0x70}, {0x20, 256 * MiB, 0});
}
void behind_a_bridge() {
    add_bridge(0x1C, 5);
    add_function(5, 0, 0x038000, {0xC0000000}, {16 * MiB});
}
void network_card_only() { add_function(0, 1, 0x020000, {0xFD000000}, {16 * MiB}); }
void io_bar_that_looks_like_the_address() { add_function(0, 2, 0x030000, {0xFD000001}, {0x100}); }

class DisplayRoom : public ::testing::TestWithParam<room_case> {};

TEST_P(DisplayRoom, IsTheRestOfTheBarThatHoldsTheAddress) {
    const room_case &c = GetParam();
    c.machine();
    auto before = fake::pci_config;
    uint64_t room = 0;
    EXPECT_EQ(i386_pci_display_room(c.address, &room), c.held);
    if (c.held) {
        EXPECT_EQ(room, c.room);
    }
    // The probe leaves every register as it found it, and no BAR was written
    // while its device decoded memory.
    EXPECT_TRUE(fake::pci_config == before);
    EXPECT_EQ(fake::pci_bar_writes_while_decoding, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Machines, DisplayRoom,
    ::testing::Values(room_case{"vga_bar_start", qemu_vga_1_mib, 0xFEA00000, 1, MiB},
                      room_case{"vga_bar_middle", qemu_vga_1_mib, 0xFEA40000, 1, MiB - 0x40000},
                      room_case{"vga_bar_last_byte", qemu_vga_1_mib, 0xFEAFFFFF, 1, 1},
                      room_case{"vga_second_bar", qemu_vga_1_mib, 0xFEBD4800, 1, 0x800},
                      room_case{"just_past_the_vga_bar", qemu_vga_1_mib, 0xFEB00000, 0, 0},
                      room_case{"below_every_bar", qemu_vga_1_mib, 0xFD000000, 0, 0},
                      room_case{"top_of_4_gib", bar_at_a_mib_boundary_from_the_top, 0xFFF80000, 1, 0x80000},
                      room_case{"wide_bar", wide_bar_above_4_gib, 0x7000100000ull, 1, 255 * MiB},
                      room_case{"below_a_wide_bar", wide_bar_above_4_gib, 0x70, 0, 0},
                      room_case{"display_behind_a_bridge", behind_a_bridge, 0xC0000000, 1, 16 * MiB},
                      room_case{"not_a_display", network_card_only, 0xFD000000, 0, 0},
                      room_case{"io_bar", io_bar_that_looks_like_the_address, 0xFD000000, 0, 0},
                      room_case{"no_devices", [] {}, 0xFD000000, 0, 0}),
    [](const auto &info) { return std::string(info.param.name); });

// 1280 x 720 x 32 as GRUB describes it, at the given address.
int video_accepts(uint64_t address) {
    fake::framebuffer_tag fb;
    fb.address = address;
    fake::boot_info b;
    return i386_video_init(b.mmap(fake::qemu_128_mib_map()).framebuffer(fb).end().address());
}

TEST(DisplayMemory, DesktopTakesOnlyAFramebufferInsideItsDevice) {
    constexpr uint32_t bytes = 1280 * 4 * 720;
    struct {
        uint64_t bar_size;
        uint64_t offset;  // of the framebuffer into the BAR
        int accepted;
    } cases[] = {
        {MiB, 0, 0},                   // vgamem_mb=1
        {2 * MiB, 0, 0},               // vgamem_mb=2
        {4 * MiB, 0, 1},               // 3.6 MB in 4 MiB
        {4 * MiB, 4 * MiB - bytes, 1},      // ending on the BAR's last byte
        {4 * MiB, 4 * MiB - bytes + 4, 0},  // one pixel past it
    };
    for (const auto &c : cases) {
        fake::power_on();
        add_function(0, 2, 0x030000, {0xF0000008}, {c.bar_size});
        EXPECT_EQ(video_accepts(0xF0000000 + c.offset), c.accepted) << c.bar_size << " + " << c.offset;
    }
    // Where no display device claims the address, nothing limits it beyond the tag.
    fake::power_on();
    network_card_only();
    EXPECT_EQ(video_accepts(0xFD000000), 1);
}

// A 32-bit framebuffer in host memory behind a display BAR of bar_size bytes;
// the buffer reaches past the BAR so that a stray store shows.
struct small_device {
    uint64_t bar_size;
    fake::framebuffer_tag tag;
    uint8_t *memory;
    size_t memory_bytes;

    small_device(uint64_t bar, uint32_t w, uint32_t h, uint32_t offset = 0) : bar_size(bar) {
        tag.width = w;
        tag.height = h;
        tag.pitch = w * 4;
        memory_bytes = static_cast<size_t>(tag.pitch) * h + offset;
        memory = static_cast<uint8_t *>(aligned_alloc(bar, (memory_bytes + bar - 1) / bar * bar));
        memset(memory, 0x5A, memory_bytes);
        const uint32_t base = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(memory));
        add_function(0, 2, 0x030000, {base | 0x8}, {bar});
        tag.address = base + offset;
    }
    ~small_device() {
        fb_text_stop();
        free(memory);
    }
    uint32_t boot_info() { return info.mmap(fake::qemu_128_mib_map()).framebuffer(tag).end().address(); }
    bool touched(size_t from, size_t to) const {
        for (size_t i = from; i < to; ++i) {
            if (memory[i] != 0x5A) return true;
        }
        return false;
    }
    fake::boot_info info;
};

TEST(DisplayMemory, ShellPaintsOnlyTheRowsInsideTheDevice) {
    small_device d(MiB, 800, 600);  // 1.92 MB in 1 MiB: 327 whole rows
    ASSERT_EQ(fb_text_start(d.boot_info()), 1);
    // Every pixel of the 327 rows is painted (black around the grid, the
    // cells' colours in it), and nothing after them.
    const size_t shown = 327 * d.tag.pitch;
    uint32_t unpainted = 0;
    for (size_t i = 0; i < shown; i += 4) unpainted += memcmp(d.memory + i, "\x5A\x5A\x5A\x5A", 4) == 0;
    EXPECT_EQ(unpainted, 0u);
    EXPECT_FALSE(d.touched(shown, d.memory_bytes));
}

TEST(DisplayMemory, ShellWithoutAWholeRowInsideTheDeviceStaysOffTheScreen) {
    small_device d(MiB, 800, 600, MiB - 3000);  // 3000 bytes left in the BAR, rows of 3200
    EXPECT_EQ(fb_text_start(d.boot_info()), 0);
    EXPECT_FALSE(d.touched(0, d.memory_bytes));
}

TEST(DisplayMemory, BootLogSaysWhyTheDesktopRefused) {
    small_device d(MiB, 800, 600);
    fake::serial.clear();
    first_boot_error = mmap_entries = max_addr_lo = 0;
    usable_bytes = installed_bytes = 0;
    try {
        kernel_main32(multiboot2_boot_magic, d.boot_info());
    } catch (const fake::idle &) {
    }
    const std::string expected = "usable-ram-mib=126\r\n"
                                 "[boot32] framebuffer-past-device-memory bytes=1920000 device-bytes=1048576\r\n"
                                 "[boot32] text-fallback (NOT 64-bit, NOT Linux)\r\n";
    EXPECT_NE(fake::serial.find(expected), std::string::npos) << fake::serial;
    EXPECT_FALSE(d.touched(MiB, d.memory_bytes));
}

}  // namespace
