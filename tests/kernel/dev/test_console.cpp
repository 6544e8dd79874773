// The VGA console's cursor rules and the serial port's byte rules.
#include <gtest/gtest.h>

#include <string>

#include "fakes/fake_platform.h"
#include "kernel/dev/console.h"

namespace {

uint16_t cell(int r, int c) { return fake::vga[r * 80 + c]; }

std::string rep(char c, int n) { return std::string(static_cast<size_t>(n), c); }

TEST(Console, ClsBlanksEveryCellWithTheAttribute) {
    fake::vga[123] = 0x4141;
    cls();
    for (uint16_t v : fake::vga) ASSERT_EQ(v, 0x1F20);
    EXPECT_EQ(col, 0u);
    EXPECT_EQ(row, 0u);
}

struct cursor_case {
    const char *name;
    std::string text;
    uint32_t row, col;
};

class ConsoleCursor : public ::testing::TestWithParam<cursor_case> {};

TEST_P(ConsoleCursor, EndsAt) {
    cls();
    for (char c : GetParam().text) print_char(static_cast<uint8_t>(c));
    EXPECT_EQ(row, GetParam().row);
    EXPECT_EQ(col, GetParam().col);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, ConsoleCursor,
    ::testing::Values(cursor_case{"eighty_then_lf_moves_one_row", rep('a', 80) + "\n", 1, 0},
                      cursor_case{"eighty_one_wraps_the_last", rep('a', 81), 1, 1},
                      cursor_case{"eighty_fill_the_row", rep('a', 80), 0, 80},
                      cursor_case{"cr_is_ignored", "ab\rc", 0, 3},
                      cursor_case{"bs_steps_back", "abc\b", 0, 2},
                      cursor_case{"bs_at_column_zero_stays", "ab\n\b", 1, 0},
                      cursor_case{"lf_on_the_last_row_stays_there", rep('\n', 30), 24, 0}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Console, EightyFirstCharacterLandsAtColumnZeroOfTheNextRow) {
    cls();
    for (int i = 0; i < 80; ++i) print_char('a');
    print_char('Z');
    EXPECT_EQ(cell(1, 0), 0x1F00 | 'Z');
    EXPECT_EQ(cell(0, 79), 0x1F00 | 'a');
}

TEST(Console, LineFeedOnTheLastRowScrollsTheTopRowAway) {
    cls();
    print_char('T');
    for (int i = 0; i < 24; ++i) print_char('\n');
    print_char('B');
    print_char('\n');
    EXPECT_EQ(fake::vga_row(0), rep(' ', 80));  // T is gone
    EXPECT_EQ(cell(23, 0), 0x1F00 | 'B');
    for (int c = 0; c < 80; ++c) EXPECT_EQ(cell(24, c), 0x1F20);
    EXPECT_EQ(row, 24u);
}

TEST(Console, BackspaceBlanksTheCellItStepsOnto) {
    cls();
    print_char('x');
    print_char('y');
    print_char('\b');
    EXPECT_EQ(cell(0, 1), 0x1F20);
    EXPECT_EQ(cell(0, 0), 0x1F00 | 'x');
}

TEST(Console, BytesAboveAsciiAreStoredAsTheyAre) {
    cls();
    print_char(0xC3);
    print_char(0x01);
    EXPECT_EQ(cell(0, 0), 0x1FC3);
    EXPECT_EQ(cell(0, 1), 0x1F01);
}

TEST(Serial, SetupProgrammesTheUartInOrder) {
    serial_init();
    const std::vector<std::pair<uint16_t, uint8_t>> expected = {
        {0x3F9, 0x00}, {0x3FB, 0x80}, {0x3F8, 0x01}, {0x3F9, 0x00},
        {0x3FB, 0x03}, {0x3FA, 0x07}, {0x3FC, 0x03}};
    ASSERT_EQ(fake::port_writes.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(fake::port_writes[i].port, expected[i].first) << i;
        EXPECT_EQ(fake::port_writes[i].value, expected[i].second) << i;
    }
    EXPECT_EQ(fake::serial, "") << "the divisor byte is not data";
}

TEST(Serial, LineFeedGoesOutAsCrLfAndCrPassesUnchanged) {
    serial_init();
    puts32("a\r\nb\n\xC3\xA4");
    EXPECT_EQ(fake::serial, "a\r\r\nb\r\n\xC3\xA4");
}

TEST(Serial, PutsWritesScreenAndSerialAlikeAndLogWritesSerialOnly) {
    serial_init();
    cls();
    puts32("hi");
    i386_log32("[boot32] x\n");
    EXPECT_EQ(fake::serial, "hi[boot32] x\r\n");
    EXPECT_EQ(cell(0, 0), 0x1F00 | 'h');
    EXPECT_EQ(cell(0, 1), 0x1F00 | 'i');
    EXPECT_EQ(cell(0, 2), 0x1F20);
}

TEST(Serial, NullAndEmptyLogLinesWriteNothing) {
    serial_init();
    i386_log32(nullptr);
    i386_log32("");
    EXPECT_EQ(fake::serial, "");
}

TEST(Serial, BackspaceByteStillReachesTheSerialPortAtColumnZero) {
    serial_init();
    cls();
    serial_char('\b');
    print_char('\b');
    EXPECT_EQ(fake::serial, "\b");
    EXPECT_EQ(col, 0u);
}

TEST(Serial, UartThatNeverGetsReadyStillReceivesEveryByteAfterTheBound) {
    serial_init();
    fake::uart_never_ready = true;
    fake::uart_status_reads = 0;
    i386_log32("ab\n");
    EXPECT_EQ(fake::serial, "ab\r\n");
    EXPECT_EQ(fake::uart_status_reads, 3u * 200000u) << "one bounded wait per byte, none for the added CR";
}

TEST(Serial, ReadyUartIsAskedOncePerByte) {
    serial_init();
    fake::uart_status_reads = 0;
    i386_log32("abc");
    EXPECT_EQ(fake::uart_status_reads, 3u);
}

struct number_case {
    uint32_t value;
    const char *dec;
    const char *hex;
};

class Numbers : public ::testing::TestWithParam<number_case> {};

TEST_P(Numbers, DecimalAndHexOnScreenAndSerial) {
    serial_init();
    cls();
    dec32(GetParam().value);
    puts32(" ");
    hex32(GetParam().value);
    const std::string expected = std::string(GetParam().dec) + " " + GetParam().hex;
    EXPECT_EQ(fake::serial, expected);
    EXPECT_EQ(fake::vga_row(0).substr(0, expected.size()), expected);
}

INSTANTIATE_TEST_SUITE_P(Values, Numbers,
                         ::testing::Values(number_case{0, "0", "0x00000000"},
                                           number_case{7, "7", "0x00000007"},
                                           number_case{1000, "1000", "0x000003e8"},
                                           number_case{0x000306A9, "198313", "0x000306a9"},
                                           number_case{4294967295u, "4294967295", "0xffffffff"}));

}  // namespace
