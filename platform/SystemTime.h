#pragma once
// Calendar time with milliseconds, like the Win32 SYSTEMTIME record
// (month 1-12, dayOfWeek 0 = Sunday).
#include <chrono>

namespace qn {

struct SystemTime {
    int year = 0;
    int month = 0;
    int dayOfWeek = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int milliseconds = 0;

    // false when the clock cannot be broken down (the record is then zero).
    static bool Local(SystemTime& out);
    static bool Utc(SystemTime& out);
    static bool FromTimePoint(std::chrono::system_clock::time_point t, bool utc, SystemTime& out);

    static SystemTime Local();
    static SystemTime Utc();
};

} // namespace qn
