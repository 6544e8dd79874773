// The CMOS real-time clock at ports 0x70 and 0x71: one reading of the date
// and time, handed out as a record. Nothing else uses these ports.
#pragma once

#include <stdint.h>

// The clock's own time: no time zone, no seconds. When valid is 0 every
// other field is 0.
struct rtc_time {
    int32_t valid;    // 1: read between updates and every value in range
    int32_t hours;    // 0 to 23
    int32_t minutes;  // 0 to 59
    int32_t day;      // 1 to 31
    int32_t month;    // 1 to 12
    int32_t year;     // 2000 to 2099: the century is always 20
};

// Reads status B, status A, the hours, minutes, day, month and year, and
// status A again. An update in progress at either read of A, or a value out
// of range, gives an invalid reading; there is no waiting and no retry.
rtc_time rtc_read();
