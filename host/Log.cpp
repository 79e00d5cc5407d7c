// Provisional: observers only. The binding to libvtxlog.so lands with the host services.
#include "host/Log.h"

#include "platform/WideFormat.h"

#include <cstdarg>
#include <mutex>

namespace qn {
namespace {

std::mutex g_observerMutex;
LogObserver g_observer;

void Observe(int level, const wchar_t* module, const wchar_t* format, va_list args)
{
    std::lock_guard lock(g_observerMutex);
    if (g_observer)
        g_observer(level, module, FormatWideV(format, args));
}

} // namespace

void Log(int level, LogModule module, const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    Observe(level, module.name, format, args);
    va_end(args);
}

void Log(int level, const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    Observe(level, L"", format, args);
    va_end(args);
}

bool ConfigureLogging() { return false; }

void SetLogObserverForTesting(LogObserver observer)
{
    std::lock_guard lock(g_observerMutex);
    g_observer = std::move(observer);
}

} // namespace qn
