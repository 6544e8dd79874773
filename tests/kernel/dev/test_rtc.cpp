// The CMOS clock's reading through the fake CMOS: the registers in their
// order with the NMI masked and the index left at 0, the stop at an update
// in progress, and the record it hands out. (The taskbar's tests follow the
// same registers on to the texts shown.)
#include <string.h>

#include <gtest/gtest.h>

#include "fakes/fake_platform.h"
#include "kernel/dev/rtc.h"

namespace {

void reset_cmos() {
    memset(fake::cmos, 0, sizeof fake::cmos);
    fake::cmos_reads.clear();
    fake::cmos_script.clear();
    fake::port_writes.clear();
}

TEST(Rtc, ReadsEachRegisterOnceWithTheIndexLeftAtZero) {
    reset_cmos();
    fake::cmos[0x0B] = 0x02;
    rtc_read();
    const std::vector<uint8_t> order = {0x0B, 0x0A, 0x04, 0x02, 0x07, 0x08, 0x09, 0x0A};
    EXPECT_EQ(fake::cmos_reads, order);
    ASSERT_EQ(fake::port_writes.size(), 2 * order.size());
    for (size_t i = 0; i < order.size(); ++i) {
        EXPECT_EQ(fake::port_writes[2 * i].port, 0x70);
        EXPECT_EQ(fake::port_writes[2 * i].value, order[i] | 0x80) << "read " << i << " without NMI masked";
        EXPECT_EQ(fake::port_writes[2 * i + 1].port, 0x70);
        EXPECT_EQ(fake::port_writes[2 * i + 1].value, 0x00) << "index not reset after read " << i;
    }
}

TEST(Rtc, UpdateInProgressStopsBeforeTheTimeRegisters) {
    reset_cmos();
    fake::set_clock(2024, 12, 21, 13, 45);
    fake::cmos[0x0A] = 0x80;
    fake::cmos_reads.clear();
    const rtc_time t = rtc_read();
    EXPECT_EQ(fake::cmos_reads, (std::vector<uint8_t>{0x0B, 0x0A}));
    EXPECT_EQ(t.valid, 0);
    EXPECT_EQ(t.hours, 0);
    EXPECT_EQ(t.year, 0);
}

struct record_case {
    const char *what;
    uint8_t b, hours, minutes, day, month, year;
    std::deque<uint8_t> later_a;  // status A on its two reads, when scripted
    rtc_time expected;
};

TEST(Rtc, HandsOutTheDecodedTimeOrAnInvalidReading) {
    const record_case cases[] = {
        {"BCD 24-hour", 0x02, 0x13, 0x45, 0x21, 0x12, 0x24, {}, {1, 13, 45, 21, 12, 2024}},
        {"BCD 12-hour 12 AM is hour 0", 0x00, 0x12, 0x59, 0x09, 0x09, 0x09, {}, {1, 0, 59, 9, 9, 2009}},
        {"binary 12-hour 11 PM", 0x04, 0x8B, 45, 21, 12, 24, {}, {1, 23, 45, 21, 12, 2024}},
        {"a value out of range blanks every field", 0x02, 0x13, 0x60, 0x21, 0x12, 0x24, {}, {}},
        {"an update begun during the reading", 0x02, 0x13, 0x45, 0x21, 0x12, 0x24, {0x00, 0x80}, {}},
    };
    for (const record_case &c : cases) {
        SCOPED_TRACE(c.what);
        reset_cmos();
        fake::set_clock_registers(c.b, 0x00, c.hours, c.minutes, c.day, c.month, c.year);
        if (!c.later_a.empty()) fake::cmos_script[0x0A] = c.later_a;
        const rtc_time t = rtc_read();
        EXPECT_EQ(t.valid, c.expected.valid);
        EXPECT_EQ(t.hours, c.expected.hours);
        EXPECT_EQ(t.minutes, c.expected.minutes);
        EXPECT_EQ(t.day, c.expected.day);
        EXPECT_EQ(t.month, c.expected.month);
        EXPECT_EQ(t.year, c.expected.year);
    }
}

}  // namespace
