#pragma once
// The program's log call. Lines go to the IME's optional log library
// (libvtxlog.so in the IME program folder); without it every call does nothing.
// Formats are wide printf formats with the library's conventions:
// %s = wide text (const wchar_t*), %S = narrow UTF-8 text (const char*), %d %u %X.
#include <functional>
#include <string>

namespace qn {

// A module name is its own type so that the two forms of Log cannot be confused.
struct LogModule {
    const wchar_t* name;
};

inline constexpr LogModule kLogQuillnote{L"Quillnote"};
inline constexpr LogModule kLogReportWork{L"CReportWork"};
inline constexpr LogModule kLogConfigure{L"Configure"};
inline constexpr LogModule kLogImeIni{L"IMEINI"};
inline constexpr LogModule kLogIniUtil{L"UtilityLib;IniUtil"};
inline constexpr LogModule kLogWinMsg{L"WinMsg"};
inline constexpr LogModule kLogMessenger{L"Messenger"};
inline constexpr LogModule kLogClockInst{L"ClockInst"};
inline constexpr LogModule kLogAssert{L"UtilityLib;assert"};

void Log(int level, LogModule module, const wchar_t* format, ...);
// Short form: the module name is the empty text.
void Log(int level, const wchar_t* format, ...);

// Loads libvtxlog.so from the IME program folder and sets up its outputs.
// Called once by the entry point before the main window.
bool ConfigureLogging();

// Tests observe every log call, formatted, whether or not the library is bound.
// Pass an empty function to stop observing.
using LogObserver = std::function<void(int level, const std::wstring& module, const std::wstring& text)>;
void SetLogObserverForTesting(LogObserver observer);

} // namespace qn
