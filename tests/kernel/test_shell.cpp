// The text shell as a person uses it: scan codes typed through the fake 8042,
// checked against what the screen shows and what the serial port receives.
#include <gtest/gtest.h>

#include <string>

#include "fakes/boot_info.h"
#include "fakes/fake_platform.h"
#include "kernel/kernel.h"
#include "kernel/dev/version.h"

namespace {

// The same text is expected twice: before the first prompt at boot, and as the whole answer to
// help. Line ends are \r\n, as the serial port receives them.
const std::string banner =
    "Pelkor OS 32-bit: 32bit native x86 kernel / BIOS / VGA 80x25\r\n"
    "Commands: help, version, mem, cpu, clear, reboot\r\n"
    "This is a bootable platform foundation; full GUI is not ported.\r\n";
// Ten characters wide. The row checks below rest on that width: 70 columns remain after it on an
// 80-column row, 63 once "version" is typed.
const std::string prompt = "pelkor32> ";

// Make and break codes for what a person types; '\n' is Enter, '\b' Backspace.
std::vector<uint8_t> typed(const std::string &text) {
    // Each string is a run of keys with consecutive scan codes, and first holds the code of its
    // leftmost key. 'h' is index 5 of the third run: 0x1E + 5 = 0x23, released as 0xA3.
    static const std::string rows[] = {"1234567890-=", "qwertyuiop", "asdfghjkl", "zxcvbnm"};
    static const uint8_t first[] = {0x02, 0x10, 0x1E, 0x2C};
    std::vector<uint8_t> out;
    for (char ch : text) {
        uint8_t code = 0;
        if (ch == '\n') code = 0x1C;
        if (ch == '\b') code = 0x0E;
        if (ch == ' ') code = 0x39;
        for (int r = 0; r < 4; ++r) {
            const size_t i = rows[r].find(ch);
            if (!code && i != std::string::npos) code = static_cast<uint8_t>(first[r] + i);
        }
        // Not fatal: for a character without a key the test fails, but 0x00 and 0x80 are still
        // queued.
        EXPECT_NE(code, 0) << "no key for " << ch;
        out.push_back(code);
        out.push_back(code | 0x80);
    }
    return out;
}

class Shell : public ::testing::Test {
protected:
    fake::boot_info info;

    // Boots the 128 MiB machine without a framebuffer, so the shell starts,
    // then types the scan codes and returns what the serial port received
    // after the first prompt.
    std::string session(const std::vector<uint8_t> &scan_codes) {
        // The tags live in the fixture's member, so they are still there while the kernel reads
        // them by address.
        info.mmap(fake::qemu_128_mib_map()).end();
        fake::keys(scan_codes);
        try {
            kernel_main32(multiboot2_boot_magic, info.address());
        } catch (const fake::idle &) {
        }
        const std::string start = "[boot32] text-fallback (NOT 64-bit, NOT Linux)\r\n\r\n" + banner + prompt;
        const size_t at = fake::serial.find(start);
        EXPECT_NE(at, std::string::npos) << fake::serial;
        // Some tests expect an empty result, but a boot that never reached the prompt cannot pass
        // as one, since the check above has already failed.
        return at == std::string::npos ? "" : fake::serial.substr(at + start.size());
    }

    // The screen row holding the first prompt: the boot lines and banner precede it.
    int prompt_row() {
        // Finds the topmost row that begins with the prompt, or -1 when there is none, so callers
        // check the result before using it as a row.
        for (int r = 0; r < 25; ++r) {
            if (fake::vga_row(r).rfind(prompt, 0) == 0) return r;
        }
        return -1;
    }
};

struct command_case {
    const char *name;
    std::string keys;
    std::string serial;  // after the first prompt
};

// Shell already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class ShellCommands : public Shell, public ::testing::WithParamInterface<command_case> {};

TEST_P(ShellCommands, Output) { EXPECT_EQ(session(typed(GetParam().keys)), GetParam().serial); }

INSTANTIATE_TEST_SUITE_P(
    Session, ShellCommands,
    ::testing::Values(
        command_case{"help", "help\n", "help\r\n" + banner + prompt},
        command_case{"version", "version\n", "version\r\nPelkor OS " PELKOR_VERSION "\r\n" + prompt},
        command_case{"mem_on_128_mib", "mem\n",
                     "mem\r\n32-bit non-PAE physical RAM ceiling: 4096 MiB\r\n"
                     "E820 usable below 4 GiB (excluding first MiB): 126 MiB\r\n"
                     "Maximum usable physical address: 0x07fdffff\r\n"
                     "MMIO holes reduce actual usable RAM below 4096 MiB.\r\n"
                     "Physical allocator/4GiB paging are NOT implemented yet.\r\n" +
                         prompt},
        command_case{"cpu", "cpu\n", "cpu\r\nCPUID family/model EAX: 0x00000663\r\n" + prompt},
        command_case{"unknown_word", "xyz\n", "xyz\r\nUnknown command. Type help.\r\n" + prompt},
        command_case{"leading_space_is_unknown", " help\n", " help\r\nUnknown command. Type help.\r\n" + prompt},
        command_case{"trailing_space_is_unknown", "help \n", "help \r\nUnknown command. Type help.\r\n" + prompt},
        command_case{"prefix_is_unknown", "hel\n", "hel\r\nUnknown command. Type help.\r\n" + prompt},
        command_case{"empty_line_gives_only_a_prompt", "\n", "\r\n" + prompt},
        command_case{"backspace_on_empty_line_writes_nothing", "\b\b", ""},
        command_case{"backspace_corrects_a_word", "hepp\b\blp\n", "hepp\b\blp\r\n" + banner + prompt},
        command_case{"clear_sends_only_the_prompt", "clear\n", "clear\r\n" + prompt},
        command_case{"every_typeable_character", "1234567890-=qwertyuiopasdfghjklzxcvbnm \n",
                     "1234567890-=qwertyuiopasdfghjklzxcvbnm \r\nUnknown command. Type help.\r\n" + prompt}),
    [](const auto &info) { return std::string(info.param.name); });

// The last seven codes are make codes alone, for punctuation keys that typed() has no entry for.
TEST_F(Shell, ModifierTabEscapeAndFunctionKeysTypeNothing) {
    const std::vector<uint8_t> keys = {0x2A, 0xAA, 0x36, 0xB6, 0x1D, 0x9D, 0x38, 0xB8, 0x3A, 0xBA,
                                       0x0F, 0x8F, 0x01, 0x81, 0x3B, 0xBB, 0x58, 0xD8, 0x1A, 0x27,
                                       0x33, 0x34, 0x35, 0x2B, 0x29};
    EXPECT_EQ(session(keys), "");
}

TEST_F(Shell, ShiftedLetterIsStillLowerCase) {
    EXPECT_EQ(session({0x2A, 0x23, 0xA3, 0xAA}), "h");
}

// Each arrow is four bytes, such as E0 4B E0 CB. Had one typed anything, the line would no longer
// be exactly "version" and the answer would be the unknown-command message.
TEST_F(Shell, KeypadEnterRunsTheLineAndArrowsTypeNothing) {
    std::vector<uint8_t> keys = typed("version");
    for (uint8_t k : {0x4B, 0x4D, 0x48, 0x50}) keys.insert(keys.end(), {0xE0, k, 0xE0, uint8_t(k | 0x80)});
    keys.insert(keys.end(), {0xE0, 0x1C, 0xE0, 0x9C});
    EXPECT_EQ(session(keys), "version\r\nPelkor OS " PELKOR_VERSION "\r\n" + prompt);
}

// Backspace removes the 95th character, not one of the five dropped ones, so the serial port gets
// 95 echoes and a single \b.
TEST_F(Shell, HundredCharactersKeepNinetyFiveAndBackspaceRemovesTheLast) {
    std::string hundred;
    for (int i = 0; i < 100; ++i) hundred += static_cast<char>('a' + i % 26);
    const std::string serial = session(typed(hundred + "\b\n"));
    const std::string kept = hundred.substr(0, 95);
    EXPECT_EQ(serial, kept + "\b\r\nUnknown command. Type help.\r\n" + prompt);
}

TEST_F(Shell, NinetyFifthCharacterIsKeptAndTheLineRunsWithIt) {
    // 95 characters fill the line; the 96th and later are dropped silently.
    const std::string line = std::string(90, 'a') + "abcde";
    const std::string serial = session(typed(line + "zz\n"));
    EXPECT_EQ(serial, line + "\r\nUnknown command. Type help.\r\n" + prompt);
}

TEST_F(Shell, LongLineWrapsAndBackspaceStopsAtColumnZero) {
    // The prompt takes 10 columns: typing 72 characters puts two on the next row.
    const std::string line(72, 'x');
    session(typed(line + "\b\b\b"));
    const int r = prompt_row();
    ASSERT_GE(r, 0);
    EXPECT_EQ(fake::vga_row(r), prompt + std::string(70, 'x'));
    EXPECT_EQ(fake::vga_row(r + 1), std::string(80, ' '));
    // The third Backspace shortened the line but could not reach the row above.
}

TEST_F(Shell, ClearLeavesOnlyThePromptInRowZero) {
    session(typed("help\nclear\n"));
    EXPECT_EQ(fake::vga_row(0), prompt + std::string(70, ' '));
    for (int r = 1; r < 25; ++r) EXPECT_EQ(fake::vga_row(r), std::string(80, ' ')) << r;
    // The high byte of a cell is its colour: 0x1F is white ink on blue, expected in blank cells as
    // well as under the prompt.
    for (uint16_t v : fake::vga) EXPECT_EQ(v >> 8, 0x1F);
}

TEST_F(Shell, ScreenShowsTheSameTextAsTheSerialPort) {
    session(typed("version\n"));
    const int r = prompt_row();
    ASSERT_GE(r, 0);
    EXPECT_EQ(fake::vga_row(r), prompt + "version" + std::string(63, ' '));
    const std::string version = "Pelkor OS " PELKOR_VERSION;
    // The padding is an unsigned subtraction, so the version line must fit in 80 columns.
    EXPECT_EQ(fake::vga_row(r + 1), version + std::string(80 - version.size(), ' '));
    EXPECT_EQ(fake::vga_row(r + 2), prompt + std::string(70, ' '));
}

// The fake machine survives the reset pulse, so the shell goes on to print its message and another
// prompt.
TEST_F(Shell, RebootPulsesTheResetLineBeforeTheMessage) {
    const std::string serial = session(typed("reboot\n"));
    EXPECT_EQ(fake::reset_pulses, 1u);
    EXPECT_EQ(serial, "reboot\r\nKeyboard controller reset requested\r\n" + prompt);
    // The 0xFE went out before the first byte of the message.
    size_t reset_at = 0, message_at = 0, data_bytes = 0;
    // Counts the serial characters sent before the message. With 1000 in all and 55 after the
    // first prompt, it is 1000 - 55 + 8 = 953; the message starts at character 954, which is write
    // 955 to port 0x3F8 because the divisor byte went there too.
    const size_t before = fake::serial.size() - serial.size() + std::string("reboot\r\n").size();
    for (size_t i = 0; i < fake::port_writes.size(); ++i) {
        const auto &w = fake::port_writes[i];
        if (w.port == 0x64 && w.value == 0xFE) reset_at = i;
        if (w.port == 0x3F8 && ++data_bytes == before + 2) message_at = i;  // +2: the divisor byte
    }
    // Index 0 stands for not found: a missing reset fails here, a missing message fails the next
    // check.
    EXPECT_GT(reset_at, 0u);
    EXPECT_LT(reset_at, message_at);
}

TEST_F(Shell, CpuShowsLeafOneEax) {
    // The other registers hold different values, so printing the wrong one would show.
    fake::cpuid_leaves[1] = {0x000306A9, 1, 2, 3};
    EXPECT_EQ(session(typed("cpu\n")), "cpu\r\nCPUID family/model EAX: 0x000306a9\r\n" + prompt);
}

// A processor without CPUID reports no leaves: the answer keeps its form and
// shows the zero it read.
TEST_F(Shell, CpuWithoutCpuidShowsZero) {
    // Leaf 1 is filled in so that the zero expected below comes from the absent CPUID and not from
    // an empty leaf.
    fake::cpuid_leaves[1] = {0x000306A9, 1, 2, 3};
    fake::cpuid_present = false;
    EXPECT_EQ(session(typed("cpu\n")), "cpu\r\nCPUID family/model EAX: 0x00000000\r\n" + prompt);
}

}  // namespace
