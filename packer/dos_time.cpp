/*
 * Converts between time_t and the two packed DOS words, and prints the words. Both conversions go
 * through a local-time tm, so one stamp names different moments in different time zones;
 * FormatDosStamp only unpacks the fields and needs no zone.
 */
#include "packer/dos_time.h"

#include <stdio.h>

DosStamp DosStampFromTime(time_t moment) {
    tm local{};
    DosStamp stamp{};
    if (localtime_r(&moment, &local) == nullptr || local.tm_year + 1900 < 1980) {
        stamp.time = 0;
        stamp.date = uint16_t((0 << 9) | (1 << 5) | 1);  // 1980-01-01 00:00:00
        stamp.clamped = true;
        return stamp;
    }
    if (local.tm_year + 1900 > 2107) {
        stamp.time = uint16_t((23 << 11) | (59 << 5) | 29);  // 23:59:58
        stamp.date = uint16_t((127 << 9) | (12 << 5) | 31);  // 2107-12-31
        stamp.clamped = true;
        return stamp;
    }
    int seconds = local.tm_sec > 59 ? 59 : local.tm_sec;  // a leap second
    // Seconds are halved, so an odd one is lost: 13:45:31 packs to 0x6DAF and reads back as
    // 13:45:30.
    stamp.time = uint16_t((local.tm_hour << 11) | (local.tm_min << 5) | (seconds / 2));
    stamp.date = uint16_t(((local.tm_year + 1900 - 1980) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
    stamp.clamped = false;
    return stamp;
}

bool TimeFromDosStamp(uint16_t time, uint16_t date, time_t* moment) {
    int day = date & 31, month = (date >> 5) & 15, year = (date >> 9) + 1980;
    int second = (time & 31) * 2, minute = (time >> 5) & 63, hour = time >> 11;
    // The seconds field can also hold 30 and 31, which would mean 60 and 62 and are refused.
    if (day == 0 || month == 0 || month > 12 || hour > 23 || minute > 59 || second > 59) return false;
    tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    // Lets mktime work out whether summer time applied then.
    local.tm_isdst = -1;
    time_t t = mktime(&local);
    if (t == time_t(-1)) return false;
    *moment = t;
    return true;
}

std::string FormatDosStamp(uint16_t time, uint16_t date) {
    char text[32];
    snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", (date >> 9) + 1980, (date >> 5) & 15,
             date & 31, time >> 11, (time >> 5) & 63, (time & 31) * 2);
    return text;
}
