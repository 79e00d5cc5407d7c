#pragma once
// printf-style formatting with the Windows wide conventions the log formats use:
// %s = wide text (const wchar_t*), %S = narrow text (const char*).
#include <cstdarg>
#include <string>

namespace qn {

// Rewrites the conversions to glibc's meaning (%s → %ls, %S → %s) and formats.
std::wstring FormatWideV(const wchar_t* format, va_list args);
std::wstring FormatWide(const wchar_t* format, ...);

} // namespace qn
