#pragma once
// Conversions between the program's text forms. "Wide" text (wchar_t) is what
// the log calls take; UTF-16 (char16_t) is what reaches files and peers; the
// narrow form is UTF-8. Invalid input becomes U+FFFD, never an error.
#include <string>
#include <string_view>

namespace qn {

std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

std::wstring Utf8ToWide(std::string_view text);
std::string WideToUtf8(std::wstring_view text);

std::u16string WideToUtf16(std::wstring_view text);
std::wstring Utf16ToWide(std::u16string_view text);

// UTF-16LE bytes (no byte-order mark) and back; an odd trailing byte is ignored.
std::string Utf16ToLeBytes(std::u16string_view text);
std::u16string LeBytesToUtf16(std::string_view bytes);

} // namespace qn
