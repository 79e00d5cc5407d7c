#include "platform/WideFormat.h"

#include <cwchar>
#include <vector>

namespace qn {
namespace {

std::wstring ToGlibcConventions(const wchar_t* format)
{
    std::wstring out;
    for (const wchar_t* p = format; *p; ++p) {
        out += *p;
        if (*p != L'%')
            continue;
        // Flags, width and precision pass through; a length modifier keeps glibc's meaning.
        bool hasLength = false;
        for (++p; *p && std::wcschr(L"-+ #0123456789.*hlLqjzt", *p); ++p) {
            hasLength = hasLength || std::wcschr(L"hlLqjzt", *p);
            out += *p;
        }
        if (!*p)
            break;
        if (!hasLength && (*p == L's' || *p == L'c'))
            out += L'l';
        out += (!hasLength && *p == L'S') ? L's' : (!hasLength && *p == L'C') ? L'c' : *p;
    }
    return out;
}

} // namespace

std::wstring FormatWideV(const wchar_t* format, va_list args)
{
    if (!format)
        return {};
    const std::wstring fmt = ToGlibcConventions(format);
    std::vector<wchar_t> buf(512);
    for (;;) {
        va_list copy;
        va_copy(copy, args);
        int n = std::vswprintf(buf.data(), buf.size(), fmt.c_str(), copy);
        va_end(copy);
        if (n >= 0)
            return std::wstring(buf.data(), static_cast<size_t>(n));
        // vswprintf cannot say how much it needs: grow, within reason.
        if (buf.size() >= (1u << 22))
            return std::wstring(buf.data());
        buf.resize(buf.size() * 4);
    }
}

std::wstring FormatWide(const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    std::wstring s = FormatWideV(format, args);
    va_end(args);
    return s;
}

} // namespace qn
