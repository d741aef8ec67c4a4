// DOS file time and date words, in local time, as entry headers keep them.
//   time: bits 15-11 hours, 10-5 minutes, 4-0 seconds / 2
//   date: bits 15-9 year - 1980, 8-5 month, 4-0 day
#pragma once

#include <stdint.h>
#include <time.h>

#include <string>

struct DosStamp {
    uint16_t time;
    uint16_t date;
    bool clamped;  // the moment lay outside 1980..2107 and was moved to its edge
};

DosStamp DosStampFromTime(time_t moment);

// The moment a stamp names in local time; false for a stamp that names no
// valid date (month 0, day 0, ...).
bool TimeFromDosStamp(uint16_t time, uint16_t date, time_t* moment);

// "YYYY-MM-DD HH:MM:SS", the fields as stored even when they name no real date.
std::string FormatDosStamp(uint16_t time, uint16_t date);
