/*
 * Breaks a system_clock time point into a SystemTime record in local time or UTC, and offers
 * shortcuts for the current time.
 */
#include "platform/SystemTime.h"

#include <time.h>

namespace qn {

bool SystemTime::FromTimePoint(std::chrono::system_clock::time_point t, bool utc, SystemTime& out)
{
    out = SystemTime();
    const auto sinceEpoch = t.time_since_epoch();
    // Flooring keeps milliseconds within 0-999 before the epoch too: -1.5 s becomes -2 s plus 500
    // ms.
    auto secs = std::chrono::floor<std::chrono::seconds>(sinceEpoch);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch - secs).count();
    const time_t tt = static_cast<time_t>(secs.count());
    tm parts {};
    if (!(utc ? gmtime_r(&tt, &parts) : localtime_r(&tt, &parts)))
        return false;
    out.year = parts.tm_year + 1900;
    out.month = parts.tm_mon + 1;
    out.dayOfWeek = parts.tm_wday;
    out.day = parts.tm_mday;
    out.hour = parts.tm_hour;
    out.minute = parts.tm_min;
    out.second = parts.tm_sec;
    out.milliseconds = static_cast<int>(ms);
    return true;
}

bool SystemTime::Local(SystemTime& out) { return FromTimePoint(std::chrono::system_clock::now(), false, out); }
bool SystemTime::Utc(SystemTime& out) { return FromTimePoint(std::chrono::system_clock::now(), true, out); }

SystemTime SystemTime::Local()
{
    SystemTime t;
    // The result is ignored, so a failed breakdown returns the zeroed record.
    Local(t);
    return t;
}

SystemTime SystemTime::Utc()
{
    SystemTime t;
    Utc(t);
    return t;
}

} // namespace qn
