/*
 * Formats each line into a fixed buffer, then holds one mutex for the rest. An observer, if set,
 * takes every line, even when quiet. Otherwise quiet drops the line, and the throttle decides from
 * the format and the current second whether it reaches stderr with a local timestamp.
 */
#include "relay/RelayLog.h"

#include "relay/LogThrottle.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace qn::relay {

namespace {

std::mutex g_mutex;
RelayLog::Observer g_observer;
bool g_quiet = false;

LogThrottle g_throttle;

} // namespace

void RelayLog::Write(Level level, const char* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    // Longer lines are cut to 511 characters plus the terminator.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);

    // The lock covers the observer call and the throttle state, so lines never interleave.
    std::lock_guard lock(g_mutex);
    if (g_observer) {
        g_observer(level, text);
        return;
    }
    if (g_quiet)
        return;
    const auto now = std::chrono::system_clock::now();
    const long long second = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    const bool admitted = g_throttle.Admit(format, second);
    // The suppressed count is printed even when this line itself is then dropped.
    if (const long long suppressed = g_throttle.TakeSuppressed())
        std::fprintf(stderr, "relay: %lld log lines suppressed\n", suppressed);
    if (!admitted)
        return;
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm tm{};
    localtime_r(&t, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
    std::fprintf(stderr, "%s relay %s: %s\n", stamp, level == Warning ? "warning" : "info", text);
}

void RelayLog::SetObserver(Observer observer)
{
    std::lock_guard lock(g_mutex);
    g_observer = std::move(observer);
}

void RelayLog::SetQuiet(bool quiet)
{
    std::lock_guard lock(g_mutex);
    g_quiet = quiet;
}

} // namespace qn::relay
