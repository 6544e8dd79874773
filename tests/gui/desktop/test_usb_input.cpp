// USB keyboard and mouse reports through the real loop, from the fake xHCI
// controller: they must act exactly as the same keys and packets over PS/2.
#include <stdint.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "desktop_fixture.h"
#include "fakes/fake_xhci.h"
#include "kernel/dev/fixtures/hid_descriptors.h"
#include "kernel/dev/fixtures/usb_descriptors.h"

namespace {

using desktop_test::log;
using desktop_test::power_on;
using desktop_test::run_until_idle;

constexpr uint32_t keyboard_port = 1, mouse_port = 2;

// What Notes gained over before, when it gained only one run of text.
std::string inserted(const std::string &before) {
    const std::string now(notes32.text, notes32.length);
    if (now.size() < before.size()) return "(shorter)";
    size_t at = 0;
    while (at < before.size() && now[at] == before[at]) ++at;
    const size_t added = now.size() - before.size();
    if (now.compare(at + added, std::string::npos, before, at, std::string::npos) != 0) return "(changed)";
    return now.substr(at, added);
}
const std::string notes_text = "Pelkor OS / Notes\n\nYour notes are temporary until USB storage is ported.\n";

class UsbInput : public testing::Test {
protected:
    void SetUp() override {
        power_on(0, 0);
        desktop_test::screen(1280, 720);
        fake::pci_config.clear();
        fake::mmio_windows.clear();
        fake::xhci_attach({});
        fake::xhci_plug(keyboard_port, {1, fixture::device_descriptor(), fixture::keyboard_configuration(), true});
        fake::xhci_plug(mouse_port, {2, fixture::device_descriptor(), fixture::mouse_configuration(), true});
        desktop_start(2046, 1183744, 2048);
    }

    // One keyboard report: modifiers and up to six key usages.
    static void keys(uint8_t modifiers, std::vector<uint8_t> usages = {}) {
        std::vector<uint8_t> r{modifiers, 0, 0, 0, 0, 0, 0, 0};
        for (size_t i = 0; i < usages.size(); ++i) r[2 + i] = usages[i];
        ASSERT_TRUE(fake::xhci_report(keyboard_port, 1, r));
        run_until_idle();
    }
    static void tap(uint8_t usage, uint8_t modifiers = 0) {
        keys(modifiers, {usage});
        keys(modifiers);
    }
    // One mouse report: buttons, x and y (downwards), each move at most 127.
    static void mouse(uint8_t buttons, int dx, int dy) {
        ASSERT_TRUE(fake::xhci_report(mouse_port, 1, {buttons, static_cast<uint8_t>(dx), static_cast<uint8_t>(dy), 0}));
        run_until_idle();
    }
    static void move_to(int x, int y, uint8_t buttons = 0) {
        while (mouse_x != x || mouse_y != y) {
            const int dx = std::max(-127, std::min(127, x - mouse_x));
            const int dy = std::max(-127, std::min(127, y - mouse_y));
            mouse(buttons, dx, dy);
            if (HasFatalFailure()) return;  // a report that cannot go out would loop for ever
        }
    }
    static void click(int x, int y) {
        move_to(x, y);
        mouse(1, 0, 0);
        mouse(0, 0, 0);
    }
};

TEST_F(UsbInput, StartUpLogsTheUsbLinesBeforeTheDesktopIsReady) {
    const std::string l = log();
    EXPECT_NE(l.find("[boot32] ps2-mouse-ready\n"
                     "[boot32] usb-xhci-ready\n"
                     "[boot32] usb-keyboard-ready\n"
                     "[boot32] usb-mouse-ready\n"
                     "[boot32] frame-direct-low-memory\n"
                     "[boot32] native-gui-desktop-ready\n"),
              std::string::npos)
        << l;
}

TEST_F(UsbInput, MouseReportMovesLikeAPs2PacketWithYDownwards) {
    ASSERT_EQ(mouse_x, 640);
    ASSERT_EQ(mouse_y, 360);
    mouse(0, -1, 10);  // one left, ten down
    EXPECT_EQ(mouse_x, 639);
    EXPECT_EQ(mouse_y, 370);
    mouse(0, 127, -127);
    EXPECT_EQ(mouse_x, 766);
    EXPECT_EQ(mouse_y, 243);
    mouse(1, 0, 0);
    EXPECT_EQ(mouse_last_left, 1);
    mouse(0, 0, 0);
    EXPECT_EQ(mouse_last_left, 0);
    EXPECT_EQ(mouse_stage, 0) << "the PS/2 packet builder is not involved";
    move_to(0, 0);
    mouse(0, -100, -100);  // the screen's edge holds it
    EXPECT_EQ(mouse_x, 0);
    EXPECT_EQ(mouse_y, 0);
}

TEST_F(UsbInput, KeysOpenTheMenuTypeIntoNotesAndCtrlSSaves) {
    tap(0x16);  // S with no window: the start menu
    EXPECT_EQ(menu, 1);
    tap(0x29);  // Esc
    EXPECT_EQ(menu, 0);

    // The start button, then the Notes tile, with the USB mouse.
    click(30, 720 - 20);
    EXPECT_EQ(menu, 1);
    fake::serial.clear();
    click(70, 720 - 123);
    EXPECT_EQ(app, 7);
    EXPECT_EQ(log(), "[boot32] window-open\n[boot32] gui-app-opened\n[boot32] notes-page-opened\n");

    // "ab", Left (an E0 key), "c": the c goes between a and b.
    tap(0x04);
    tap(0x05);
    tap(0x50);
    tap(0x06);
    EXPECT_EQ(std::string(notes32.text, notes32.length), "acb" + notes_text);

    // Ctrl held from the modifier byte, S pressed and released, Ctrl up.
    fake::serial.clear();
    keys(0x01);
    keys(0x01, {0x16});
    EXPECT_EQ(ctrl_pressed, 1);
    keys(0x01);
    keys(0);
    EXPECT_EQ(ctrl_pressed, 0);
    EXPECT_EQ(log(), "[boot32] editor-save-ram-ok\n[boot32] notes-save-ram-ok\n");

    // A held key sends nothing more; its release is no key press.
    const uint32_t frames = frames_drawn;
    keys(0, {0x04});
    keys(0, {0x04});
    keys(0);
    EXPECT_EQ(std::string(notes32.text, notes32.length), "acab" + notes_text);
    EXPECT_EQ(frames_drawn, frames + 1);
}

// Reports waiting together are one burst: the frame comes after the last,
// as for PS/2 bytes, also where USB reports and 8042 bytes wait side by side.
TEST_F(UsbInput, ReportsWaitingTogetherDrawOneFrame) {
    struct {
        const char *name;
        bool ps2_byte;  // a PS/2 key waits beside the two reports
        uint32_t frames;
        int mouse_x, mouse_y;
    } cases[] = {{"keyboard and mouse", false, 1, 650, 380}, {"beside a PS/2 key", true, 1, 650, 380}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        mouse_x = 640;
        mouse_y = 360;
        menu = 0;
        frames_drawn = 0;
        ASSERT_TRUE(fake::xhci_report(keyboard_port, 1, {0, 0, 0x16, 0, 0, 0, 0, 0}));  // s: the start menu
        ASSERT_TRUE(fake::xhci_report(mouse_port, 1, {0, 10, 20}));
        if (c.ps2_byte) fake::key(0x9F);  // the release of s over PS/2: no key press
        run_until_idle();
        EXPECT_EQ(menu, 1);
        EXPECT_EQ(mouse_x, c.mouse_x);
        EXPECT_EQ(mouse_y, c.mouse_y);
        EXPECT_EQ(frames_drawn, c.frames);
        ASSERT_TRUE(fake::xhci_report(keyboard_port, 1, {0, 0, 0, 0, 0, 0, 0, 0}));
        run_until_idle();
    }
}

TEST_F(UsbInput, Ps2AndUsbKeysInterleave) {
    tap(0x16);
    EXPECT_EQ(menu, 1);
    fake::key(0x01);  // Esc over PS/2
    fake::key(0x81);
    run_until_idle();
    EXPECT_EQ(menu, 0);
    // Ctrl held on the USB keyboard counts for a PS/2 key too: one Ctrl state.
    keys(0x01);
    EXPECT_EQ(ctrl_pressed, 1);
    keys(0);
    EXPECT_EQ(ctrl_pressed, 0);
}

// A keyboard pulled out with keys down lets go of them, as if they went up:
// no Ctrl stays held for the other keyboard, and a keyboard plugged into the
// same port starts with nothing held.
TEST_F(UsbInput, UnpluggedKeyboardLetsGoOfWhatItHeld) {
    constexpr uint32_t second_port = 3;
    const fake::usb_device_model board{1, fixture::device_descriptor(), fixture::keyboard_configuration(), true};
    fake::xhci_plug(second_port, board);
    run_until_idle();
    struct held_case {
        const char *name;
        uint8_t modifiers, usage;
    };
    const held_case cases[] = {{"left ctrl", 0x01, 0}, {"right ctrl", 0x10, 0}, {"a letter", 0, 0x04},
                               {"ctrl and a letter", 0x01, 0x05}};
    for (const held_case &c : cases) {
        SCOPED_TRACE(c.name);
        click(30, 720 - 20);
        click(70, 720 - 123);  // Notes
        ASSERT_EQ(app, 7);
        keys(c.modifiers, c.usage ? std::vector<uint8_t>{c.usage} : std::vector<uint8_t>{});
        fake::xhci_unplug(keyboard_port);
        run_until_idle();
        EXPECT_EQ(ctrl_pressed, 0);

        // The other keyboard's s is a letter, not Ctrl+S.
        fake::serial.clear();
        const std::string typed(notes32.text, notes32.length);
        ASSERT_TRUE(fake::xhci_report(second_port, 1, {0, 0, 0x16, 0, 0, 0, 0, 0}));
        run_until_idle();
        ASSERT_TRUE(fake::xhci_report(second_port, 1, {0, 0, 0, 0, 0, 0, 0, 0}));
        run_until_idle();
        EXPECT_EQ(inserted(typed), "s");
        EXPECT_EQ(log().find("save"), std::string::npos) << log();

        // Back in its port, the same key pressed again is a press.
        fake::xhci_plug(keyboard_port, board);
        run_until_idle();
        const uint8_t again = c.usage ? c.usage : 0x06;
        const std::string with_s(notes32.text, notes32.length);
        tap(again);
        EXPECT_EQ(inserted(with_s), std::string(1, static_cast<char>('a' + again - 0x04)));
        tap(0x29);  // Esc closes Notes for the next case
    }
}

// ---- a tablet: absolute positions through its report descriptor --------------------------

constexpr uint32_t tablet_port = 3;

fake::usb_device_model tablet() {
    const std::vector<uint8_t> d = fixture::tablet_descriptor();
    fake::usb_device_model m{1, fixture::device_descriptor(),
                             fixture::report_protocol_configuration(static_cast<uint16_t>(d.size())), true};
    m.report_descriptors[0] = d;
    return m;
}

// One tablet report: buttons, X and Y in 0..32767, the wheel.
void tablet_report(uint8_t buttons, uint16_t x, uint16_t y) {
    ASSERT_TRUE(fake::xhci_report(tablet_port, 1, {buttons, static_cast<uint8_t>(x), static_cast<uint8_t>(x >> 8),
                                                   static_cast<uint8_t>(y), static_cast<uint8_t>(y >> 8), 0}));
    run_until_idle();
}

struct place_case {
    const char *name;
    int32_t x, y;
    int32_t screen_x, screen_y;  // x = value * (w - 1) / 32767, truncated
};

class UsbTablet : public testing::TestWithParam<std::pair<int32_t, int32_t>> {};

TEST_P(UsbTablet, ReportsPlaceThePointerAndClick) {
    const auto [sw, sh] = GetParam();
    power_on(0, 0);
    desktop_test::screen(sw, sh);
    fake::pci_config.clear();
    fake::mmio_windows.clear();
    fake::xhci_attach({});
    fake::xhci_plug(tablet_port, tablet());
    desktop_start(2046, 1183744, 2048);
    EXPECT_NE(log().find("[boot32] usb-xhci-ready\n[boot32] usb-pointer-ready\n"
                         "[boot32] frame-direct-low-memory\n[boot32] native-gui-desktop-ready\n"),
              std::string::npos)
        << log();
    const place_case cases[] = {
        {"top left", 0, 0, 0, 0},
        {"bottom right", 32767, 32767, sw - 1, sh - 1},
        {"middle", 16384, 16384, 16384 * (sw - 1) / 32767, 16384 * (sh - 1) / 32767},
        {"just below the second column", 32767 / (sw - 1) , 0, 0, 0},
        {"the second column", (32767 + sw - 2) / (sw - 1), 0, 1, 0},
        {"top right", 32767, 0, sw - 1, 0},
        {"bottom left", 0, 32767, 0, sh - 1},
    };
    for (const place_case &c : cases) {
        SCOPED_TRACE(c.name);
        tablet_report(0, static_cast<uint16_t>(c.x), static_cast<uint16_t>(c.y));
        EXPECT_EQ(mouse_x, c.screen_x);
        EXPECT_EQ(mouse_y, c.screen_y);
        EXPECT_EQ(mouse_last_left, 0);
    }
    // The start button from its corner: pressed and released in place.
    tablet_report(0, 0, 32767);
    ASSERT_EQ(menu, 0);
    tablet_report(1, 0, 32767);
    EXPECT_EQ(mouse_last_left, 1);
    EXPECT_EQ(menu, 1);
    tablet_report(1, 0, 32767);  // held: no second click
    EXPECT_EQ(menu, 1);
    tablet_report(0, 0, 32767);
    EXPECT_EQ(mouse_last_left, 0);
    EXPECT_EQ(menu, 1);
    EXPECT_EQ(mouse_stage, 0) << "the PS/2 packet builder is not involved";
}

INSTANTIATE_TEST_SUITE_P(Usb, UsbTablet, testing::Values(std::pair{1280, 720}, std::pair{800, 600}, std::pair{641, 481}),
                         [](const testing::TestParamInfo<std::pair<int32_t, int32_t>> &i) {
                             return std::to_string(i.param.first) + "x" + std::to_string(i.param.second);
                         });

// The tablet's session: the Notes tile clicked where the PS/2 mouse clicks it
// opens Notes with the same lines.
TEST_F(UsbInput, TabletOpensNotesFromTheStartMenu) {
    fake::xhci_plug(tablet_port, tablet());
    run_until_idle();
    const auto at = [](int32_t x, int32_t y) {
        // The value that maps onto the pixel: the smallest with
        // value * 1279 / 32767 >= x.
        return std::pair<uint16_t, uint16_t>((x * 32767 + 1278) / 1279, (y * 32767 + 718) / 719);
    };
    const auto tablet_click = [&](int32_t x, int32_t y) {
        const auto [vx, vy] = at(x, y);
        tablet_report(0, vx, vy);
        ASSERT_EQ(mouse_x, x);
        ASSERT_EQ(mouse_y, y);
        tablet_report(1, vx, vy);
        tablet_report(0, vx, vy);
    };
    tablet_click(30, 720 - 20);
    EXPECT_EQ(menu, 1);
    fake::serial.clear();
    tablet_click(70, 720 - 123);
    EXPECT_EQ(app, 7);
    EXPECT_EQ(log(), "[boot32] window-open\n[boot32] gui-app-opened\n[boot32] notes-page-opened\n");
    // A USB mouse moves on from where the tablet left the pointer.
    mouse(0, 5, -3);
    EXPECT_EQ(mouse_x, 75);
    EXPECT_EQ(mouse_y, 720 - 126);
    // A report shorter than the tablet's does not move it.
    ASSERT_TRUE(fake::xhci_report(tablet_port, 1, {0, 0, 0}));
    run_until_idle();
    EXPECT_EQ(mouse_x, 75);
}

// A mouse or tablet pulled out with its button down, dragging a window,
// lets go of it: the drag ends there, and the PS/2 mouse's next press is a
// click of its own rather than that drag going on.
TEST(UsbPointerRemoval, ButtonHeldIsLetGo) {
    struct removal_case {
        const char *name;
        bool tablet;
    };
    for (const removal_case &c : {removal_case{"boot mouse", false}, removal_case{"tablet", true}}) {
        SCOPED_TRACE(c.name);
        power_on(0, 0);
        desktop_test::screen(1280, 720);
        fake::pci_config.clear();
        fake::mmio_windows.clear();
        fake::xhci_attach({});
        fake::xhci_plug(mouse_port, {2, fixture::device_descriptor(), fixture::mouse_configuration(), true});
        fake::xhci_plug(tablet_port, tablet());
        desktop_start(2046, 1183744, 2048);
        open_app(7);  // Notes
        run_until_idle();
        const desktop_window &win = windows32[7];
        ASSERT_TRUE(win.open);
        const int32_t grab_x = win.x + 20, grab_y = win.y + 10;
        // The pointer to the title bar, the button down, a move of (40, 30).
        if (c.tablet) {
            const auto value = [](int32_t p, int32_t size) { return static_cast<uint16_t>((p * 32767 + size - 2) / (size - 1)); };
            tablet_report(0, value(grab_x, 1280), value(grab_y, 720));
            tablet_report(1, value(grab_x, 1280), value(grab_y, 720));
            tablet_report(1, value(grab_x + 40, 1280), value(grab_y + 30, 720));
        } else {
            mouse_x = grab_x;
            mouse_y = grab_y;
            ASSERT_TRUE(fake::xhci_report(mouse_port, 1, {1, 0, 0}));
            run_until_idle();
            ASSERT_TRUE(fake::xhci_report(mouse_port, 1, {1, 40, 30}));
            run_until_idle();
        }
        ASSERT_EQ(drag_window, 7);
        ASSERT_EQ(mouse_last_left, 1);
        ASSERT_EQ(mouse_x, grab_x + 40);
        const int32_t x = win.x, y = win.y;

        fake::xhci_unplug(c.tablet ? tablet_port : mouse_port);
        run_until_idle();
        EXPECT_EQ(drag_window, -1);
        EXPECT_EQ(mouse_last_left, 0);
        EXPECT_EQ(win.x, x) << "the window stays where the drag left it";

        // The PS/2 mouse pressed while moving 10 to the right: a new grab of
        // the title bar where the pointer is, so the window does not move.
        fake::mouse_packet(0x09, 10, 0);
        run_until_idle();
        EXPECT_EQ(mouse_x, grab_x + 50);
        EXPECT_EQ(win.x, x);
        EXPECT_EQ(win.y, y);
        EXPECT_EQ(drag_window, 7) << "the press grabbed the title bar";
        fake::mouse_packet(0x08, 0, 0);
        run_until_idle();
        EXPECT_EQ(drag_window, -1);
    }
}

// Without an 8042 the status port reads 0xFF for ever, which would say "a
// byte waits": the loop must still look at USB on every pass, and draw the
// frames USB input asks for.
TEST(UsbInputWithout8042, KeysAndMouseStillArrive) {
    power_on(0, 0);
    desktop_test::screen(1280, 720);
    fake::pci_config.clear();
    fake::mmio_windows.clear();
    fake::i8042_mode = fake::controller_mode::absent;
    fake::xhci_attach({});
    fake::xhci_plug(keyboard_port, {1, fixture::device_descriptor(), fixture::keyboard_configuration(), true});
    fake::xhci_plug(mouse_port, {2, fixture::device_descriptor(), fixture::mouse_configuration(), true});
    desktop_start(2046, 1183744, 2048);
    EXPECT_EQ(log().find("ps2-mouse-ready"), std::string::npos);
    EXPECT_NE(log().find("[boot32] usb-keyboard-ready\n[boot32] usb-mouse-ready\n"), std::string::npos);

    frames_drawn = 0;
    ASSERT_TRUE(fake::xhci_report(keyboard_port, 1, {0, 0, 0x16, 0, 0, 0, 0, 0}));
    run_until_idle();
    EXPECT_EQ(menu, 1);
    EXPECT_EQ(frames_drawn, 1u);
    ASSERT_TRUE(fake::xhci_report(mouse_port, 1, {0, 10, 20}));
    run_until_idle();
    EXPECT_EQ(mouse_x, 650);
    EXPECT_EQ(mouse_y, 380);
    EXPECT_EQ(frames_drawn, 2u);
    fake::i8042_mode = fake::controller_mode::answers;
}

}  // namespace
