/*
 * Implements a printf-style formatter for wide format strings by walking the format itself,
 * copying plain text and parsing each directive's flags, width, precision and length. Text and
 * character conversions follow the Windows rules and are padded here, with narrow text decoded as
 * UTF-8. Numeric and pointer conversions are rebuilt as a one-directive format and handed to
 * swprintf, with the argument read at the matching promoted type. FormatWide is the variadic front
 * end to FormatWideV.
 */
#include "platform/WideFormat.h"

#include "platform/Utf16.h"

#include <cstddef>
#include <cstdint>
#include <cwchar>
#include <string_view>

namespace qn {
namespace {

// One conversion's flags, width and precision as written, e.g. L"-08.3".
struct Conversion {
    std::wstring flags;
    int width = -1;
    int precision = -1;
    std::wstring length; // h hh l ll L j z t q
    wchar_t conv = 0;
};

// swprintf with exactly one conversion; grows its buffer as needed.
template <typename T>
std::wstring FormatOne(const Conversion& directive, T value)
{
    std::wstring fmt = L"%" + directive.flags;
    if (directive.width >= 0)
        fmt += std::to_wstring(directive.width);
    if (directive.precision >= 0)
        fmt += L"." + std::to_wstring(directive.precision);
    fmt += directive.length;
    fmt += directive.conv;
    std::wstring buf(64, L'\0');
    for (;;) {
        // swprintf returns a negative value when the text does not fit, so the buffer grows
        // fourfold (64, 256, 1024 ...) and the call is retried; at 1048576 characters it gives up
        // with empty text.
        int n = std::swprintf(buf.data(), buf.size(), fmt.c_str(), value);
        if (n >= 0) {
            buf.resize(static_cast<size_t>(n));
            return buf;
        }
        if (buf.size() >= (1u << 20))
            return {};
        buf.resize(buf.size() * 4);
    }
}

// Text conversions are done here, not by the C library: its %s/%ls of
// narrow text depends on the locale and fails on UTF-8 in the "C" locale.
std::wstring Pad(std::wstring text, const Conversion& directive)
{
    // Precision truncates and width pads with spaces, on the left unless '-' is among the flags:
    // width 5 and precision 2 turn "hello" into "   he"; a '0' flag has no effect on text.
    if (directive.precision >= 0 && text.size() > static_cast<size_t>(directive.precision))
        text.resize(static_cast<size_t>(directive.precision));
    if (directive.width > 0 && text.size() < static_cast<size_t>(directive.width)) {
        const size_t fill = static_cast<size_t>(directive.width) - text.size();
        if (directive.flags.find(L'-') != std::wstring::npos)
            text.append(fill, L' ');
        else
            text.insert(0, fill, L' ');
    }
    return text;
}

} // namespace

std::wstring FormatWideV(const wchar_t* format, va_list argsIn)
{
    if (!format)
        return {};
    va_list args;
    // A copy is walked, so the caller's va_list is left for the caller to end.
    va_copy(args, argsIn);
    std::wstring out;
    for (const wchar_t* p = format; *p; ++p) {
        if (*p != L'%') {
            out += *p;
            continue;
        }
        const wchar_t* start = p++;
        Conversion directive;
        for (; *p && std::wcschr(L"-+ #0", *p); ++p)
            directive.flags += *p;
        if (*p == L'*') {
            directive.width = va_arg(args, int);
            // A negative '*' width means left alignment, as in printf: -6 becomes the '-' flag and
            // width 6.
            if (directive.width < 0) {
                directive.flags += L'-';
                directive.width = -directive.width;
            }
            ++p;
        } else {
            // Width stays -1 when no digit follows, so FormatOne leaves it out; digits are capped
            // at 2^20 to keep the int from overflowing.
            for (directive.width = *p >= L'0' && *p <= L'9' ? 0 : -1; *p >= L'0' && *p <= L'9'; ++p)
                directive.width = std::min(directive.width * 10 + (*p - L'0'), 1 << 20);
        }
        if (*p == L'.') {
            ++p;
            if (*p == L'*') {
                // A negative '*' precision is kept as given; FormatOne and Pad both skip
                // precisions below zero.
                directive.precision = va_arg(args, int);
                ++p;
            } else {
                // A '.' with no digits means precision 0, so "%.s" prints no text.
                for (directive.precision = 0; *p >= L'0' && *p <= L'9'; ++p)
                    directive.precision = std::min(directive.precision * 10 + (*p - L'0'), 1 << 20);
            }
        }
        for (; *p && std::wcschr(L"hlLqjzt", *p); ++p)
            directive.length += *p;
        directive.conv = *p;
        const bool wideLength = directive.length == L"l" || directive.length == L"w";
        const bool narrowLength = directive.length == L"h";
        switch (directive.conv) {
        case L'%':
            out += L'%';
            break;
        case L's':
        case L'S': {
            // Windows meaning: %s wide, %S narrow; %ls/%hs force either.
            const bool wide = wideLength || (!narrowLength && directive.conv == L's');
            // Example: %s and %ls read a wchar_t*, %S and %hs read a char* decoded as UTF-8; a
            // null pointer prints "(null)".
            if (wide) {
                const wchar_t* s = va_arg(args, const wchar_t*);
                out += Pad(s ? s : L"(null)", directive);
            } else {
                const char* s = va_arg(args, const char*);
                out += Pad(s ? Utf8ToWide(s) : L"(null)", directive);
            }
            break;
        }
        case L'c':
        case L'C': {
            const int c = va_arg(args, int); // wchar_t and char both promote to int
            const bool wide = wideLength || (!narrowLength && directive.conv == L'c');
            // A narrow character is taken as an unsigned byte, so 0xE9 becomes U+00E9 rather than
            // a negative value.
            out += Pad(std::wstring(1, wide ? static_cast<wchar_t>(c) : static_cast<wchar_t>(static_cast<unsigned char>(c))), directive);
            break;
        }
        case L'd':
        case L'i':
        case L'u':
        case L'o':
        case L'x':
        case L'X': {
            const bool isSigned = directive.conv == L'd' || directive.conv == L'i';
            // Integer lengths collapse to the three argument sizes: ll, q and j read long long; l,
            // z and t read long; anything else reads int, and h or hh stays in the rebuilt format
            // for swprintf to narrow.
            if (directive.length == L"ll" || directive.length == L"q" || directive.length == L"j") {
                directive.length = L"ll";
                out += isSigned ? FormatOne(directive, va_arg(args, long long)) : FormatOne(directive, va_arg(args, unsigned long long));
            } else if (directive.length == L"l" || directive.length == L"z" || directive.length == L"t") {
                directive.length = L"l";
                out += isSigned ? FormatOne(directive, va_arg(args, long)) : FormatOne(directive, va_arg(args, unsigned long));
            } else {
                out += isSigned ? FormatOne(directive, va_arg(args, int)) : FormatOne(directive, va_arg(args, unsigned int));
            }
            break;
        }
        case L'f':
        case L'F':
        case L'e':
        case L'E':
        case L'g':
        case L'G':
        case L'a':
        case L'A':
            if (directive.length == L"L") {
                out += FormatOne(directive, va_arg(args, long double));
            } else {
                // Float arguments arrive as double, so any length other than L is dropped from the
                // rebuilt format.
                directive.length.clear();
                out += FormatOne(directive, va_arg(args, double));
            }
            break;
        case L'p':
            directive.length.clear();
            out += FormatOne(directive, va_arg(args, void*));
            break;
        // The pointer is still consumed so the arguments after it stay aligned with their
        // directives.
        case L'n':
            (void)va_arg(args, void*); // never written through
            break;
        default:
            // Unknown or cut-off conversion: keep the text as written.
            out.append(start, *p ? p + 1 : p);
            // For a directive cut off by the end of the format, p steps back one so the loop's ++p
            // lands on the terminator instead of past it.
            if (!*p)
                --p;
            break;
        }
    }
    va_end(args);
    return out;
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
