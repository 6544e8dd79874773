// The CMOS real-time clock: every register access masks the non-maskable
// interrupt and leaves the index at 0 afterwards.
#include "rtc.h"

#include "platform.h"

namespace {

constexpr uint16_t cmos_index = 0x70;
constexpr uint16_t cmos_data = 0x71;
constexpr uint8_t nmi_off = 0x80;  // bit 7 of the index

constexpr uint8_t reg_minutes = 0x02;
constexpr uint8_t reg_hours = 0x04;
constexpr uint8_t reg_day = 0x07;
constexpr uint8_t reg_month = 0x08;
constexpr uint8_t reg_year = 0x09;
constexpr uint8_t reg_status_a = 0x0A;
constexpr uint8_t reg_status_b = 0x0B;

constexpr uint8_t update_in_progress = 0x80;  // status register A
constexpr uint8_t binary_mode = 0x04;         // status register B
constexpr uint8_t hours_24 = 0x02;            // status register B
constexpr uint8_t hour_pm = 0x80;             // hour register in 12-hour mode

uint8_t cmos_read(uint8_t reg) {
    pc_outb(cmos_index, static_cast<uint8_t>(reg | nmi_off));
    const uint8_t value = pc_inb(cmos_data);
    pc_outb(cmos_index, 0x00);
    return value;
}

int32_t from_bcd(uint8_t v) { return (v >> 4) * 10 + (v & 0x0F); }

}  // namespace

rtc_time rtc_read() {
    const rtc_time unread{};
    const uint8_t b = cmos_read(reg_status_b);
    if (cmos_read(reg_status_a) & update_in_progress) return unread;
    const uint8_t hour_reg = cmos_read(reg_hours);
    const uint8_t minute_reg = cmos_read(reg_minutes);
    const uint8_t day_reg = cmos_read(reg_day);
    const uint8_t month_reg = cmos_read(reg_month);
    const uint8_t year_reg = cmos_read(reg_year);
    if (cmos_read(reg_status_a) & update_in_progress) return unread;

    rtc_time t{};
    t.hours = hour_reg & 0x7F;
    t.minutes = minute_reg;
    t.day = day_reg;
    t.month = month_reg;
    t.year = year_reg;
    if (!(b & binary_mode)) {
        t.hours = from_bcd(static_cast<uint8_t>(t.hours));
        t.minutes = from_bcd(minute_reg);
        t.day = from_bcd(day_reg);
        t.month = from_bcd(month_reg);
        t.year = from_bcd(year_reg);
    }
    // 12 AM is hour 0 and 12 PM stays 12.
    if (!(b & hours_24)) t.hours = t.hours % 12 + (hour_reg & hour_pm ? 12 : 0);
    if (t.hours > 23 || t.minutes > 59 || t.day < 1 || t.day > 31 || t.month < 1 || t.month > 12 || t.year > 99) {
        return unread;
    }
    t.year += 2000;
    t.valid = 1;
    return t;
}
