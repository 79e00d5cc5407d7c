#include "share/ProxyPassword.h"

#include "platform/Crypto.h"
#include "platform/Utf16.h"

#include <cstdint>
#include <cwchar>
#include <cwctype>
#include <vector>

namespace qn {

namespace {

// Only the first 52 bytes of its UTF-16LE form are hashed: the length passed
// was the number of characters, not of bytes.
constexpr char16_t kPassPhrase[] = u"phdmq_hynqmoc_{0W36D4M0-39M7-8m5s-8N53-9S55X5O97L86}";
constexpr size_t kHashedBytes = sizeof(kPassPhrase) / sizeof(char16_t) - 1;

Crypto::Key128 Key()
{
    const std::string bytes = Utf16ToLeBytes(kPassPhrase);
    return Crypto::Md5(bytes.data(), kHashedBytes);
}

int HexDigit(wchar_t c)
{
    if (c >= L'0' && c <= L'9')
        return c - L'0';
    if (c >= L'a' && c <= L'f')
        return c - L'a' + 10;
    if (c >= L'A' && c <= L'F')
        return c - L'A' + 10;
    return -1;
}

// One group read as "%04lx" reads it: blanks skipped, then the hex digits up
// to the group's end; a group without any reads as 0 and so ends the text.
std::uint16_t Unit(std::wstring_view group)
{
    size_t i = 0;
    while (i < group.size() && std::iswspace(static_cast<wint_t>(group[i])))
        ++i;
    std::uint32_t value = 0;
    for (; i < group.size() && HexDigit(group[i]) >= 0; ++i)
        value = value * 16 + std::uint32_t(HexDigit(group[i]));
    return static_cast<std::uint16_t>(value);
}

} // namespace

std::string ProxyPassword::Decrypt(std::wstring_view stored)
{
    std::vector<std::uint8_t> cipher;
    for (size_t g = 0; g + 4 <= stored.size(); g += 4) {
        const std::uint16_t unit = Unit(stored.substr(g, 4));
        if (unit == 0)
            break;
        cipher.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        cipher.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    if (cipher.empty() || !Crypto::Rc4(Key(), cipher.data(), cipher.size()))
        return {};
    std::u16string plain = LeBytesToUtf16(std::string(cipher.begin(), cipher.end()));
    const size_t nul = plain.find(u'\0');
    if (nul != std::u16string::npos)
        plain.resize(nul);
    return Utf16ToUtf8(plain);
}

std::wstring ProxyPassword::Encrypt(std::u16string_view password)
{
    std::string bytes = Utf16ToLeBytes(password);
    std::vector<std::uint8_t> data(bytes.begin(), bytes.end());
    if (!data.empty() && !Crypto::Rc4(Key(), data.data(), data.size()))
        return {};
    std::wstring stored;
    wchar_t group[8];
    for (size_t i = 0; i + 1 < data.size(); i += 2) {
        std::swprintf(group, 8, L"%04x", unsigned(data[i] | (data[i + 1] << 8)));
        stored += group;
    }
    return stored;
}

} // namespace qn
