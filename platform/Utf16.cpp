/*
 * Converts text between UTF-8, UTF-16 and wide strings by pairing one decoder with one encoder per
 * direction over a shared loop, each decode step yielding one code point. Malformed sequences,
 * surrogates and values above U+10FFFF become U+FFFD, except that wide decoding passes values
 * through unchanged and leaves the check to the UTF encoders. Two more helpers turn UTF-16 into
 * little-endian bytes and back.
 */
#include "platform/Utf16.h"

namespace qn {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Scalar values exclude the surrogate range D800-DFFF, which neither UTF-8 nor lone UTF-16 units
// may carry.
bool IsScalar(char32_t c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

// Decodes one code point at text[i], advancing i; malformed sequences give U+FFFD.
char32_t DecodeUtf8(std::string_view text, size_t& i)
{
    const auto b0 = static_cast<unsigned char>(text[i++]);
    if (b0 < 0x80)
        return b0;
    int extra = 0;
    char32_t c = 0;
    char32_t min = 0;
    // A lead byte from 80-BF or F8-FF starts no sequence and gives U+FFFD after consuming that one
    // byte.
    if ((b0 & 0xE0) == 0xC0) { extra = 1; c = b0 & 0x1F; min = 0x80; }
    else if ((b0 & 0xF0) == 0xE0) { extra = 2; c = b0 & 0x0F; min = 0x800; }
    else if ((b0 & 0xF8) == 0xF0) { extra = 3; c = b0 & 0x07; min = 0x10000; }
    else return kReplacement;
    for (int k = 0; k < extra; ++k) {
        // A missing or non-continuation byte gives U+FFFD without being consumed, so it is decoded
        // afresh on the next step.
        if (i >= text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80)
            return kReplacement;
        c = (c << 6) | (static_cast<unsigned char>(text[i++]) & 0x3F);
    }
    // The minimum rejects overlong forms: C0 80 decodes to 0, below 0x80, so it becomes U+FFFD.
    return (c < min || !IsScalar(c)) ? kReplacement : c;
}

void EncodeUtf8(char32_t c, std::string& out)
{
    if (!IsScalar(c))
        c = kReplacement;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

char32_t DecodeUtf16(std::u16string_view text, size_t& i)
{
    const char32_t u = text[i++];
    if (u < 0xD800 || u > 0xDFFF)
        return u;
    // A high surrogate followed by a low one combines: D83D DE00 gives 0x10000 + (0x3D << 10) +
    // 0x200 = 0x1F600; a lone or reversed surrogate consumes one unit and gives U+FFFD.
    if (u <= 0xDBFF && i < text.size() && text[i] >= 0xDC00 && text[i] <= 0xDFFF)
        return 0x10000 + ((u - 0xD800) << 10) + (text[i++] - 0xDC00);
    return kReplacement;
}

void EncodeUtf16(char32_t c, std::u16string& out)
{
    if (!IsScalar(c))
        c = kReplacement;
    if (c < 0x10000) {
        out += static_cast<char16_t>(c);
    } else {
        // Example: U+1F600 minus 0x10000 is 0xF600, which gives D800 + 0x3D and DC00 + 0x200, i.e.
        // D83D DE00.
        c -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (c >> 10));
        out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    }
}

// wchar_t holds a whole code point here; the UTF encoders replace invalid ones.
char32_t DecodeWide(std::wstring_view text, size_t& i) { return static_cast<char32_t>(text[i++]); }

void EncodeWide(char32_t c, std::wstring& out) { out += static_cast<wchar_t>(c); }

// Every conversion is the same loop: decode a code point, encode it.
template <typename Out, typename In>
Out Convert(In text, size_t unitsPerInput, char32_t (*decode)(In, size_t&), void (*encode)(char32_t, Out&))
{
    Out out;
    // The factor is an estimate of output units per input unit: 3 bytes cover any BMP character
    // from one UTF-16 unit or wide character; longer output grows on demand.
    out.reserve(text.size() * unitsPerInput);
    for (size_t i = 0; i < text.size();)
        encode(decode(text, i), out);
    return out;
}

} // namespace

std::u16string Utf8ToUtf16(std::string_view text) { return Convert(text, 1, DecodeUtf8, EncodeUtf16); }
std::string Utf16ToUtf8(std::u16string_view text) { return Convert(text, 3, DecodeUtf16, EncodeUtf8); }
std::wstring Utf8ToWide(std::string_view text) { return Convert(text, 1, DecodeUtf8, EncodeWide); }
std::string WideToUtf8(std::wstring_view text) { return Convert(text, 3, DecodeWide, EncodeUtf8); }
std::u16string WideToUtf16(std::wstring_view text) { return Convert(text, 1, DecodeWide, EncodeUtf16); }
std::wstring Utf16ToWide(std::u16string_view text) { return Convert(text, 1, DecodeUtf16, EncodeWide); }

std::string Utf16ToLeBytes(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size() * 2);
    for (char16_t u : text) {
        out += static_cast<char>(u & 0xFF);
        // Low byte first: U+00E9 becomes the bytes E9 00.
        out += static_cast<char>(u >> 8);
    }
    return out;
}

std::u16string LeBytesToUtf16(std::string_view bytes)
{
    std::u16string out;
    out.reserve(bytes.size() / 2);
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        out += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                     (static_cast<unsigned char>(bytes[i + 1]) << 8));
    return out;
}

} // namespace qn
