#pragma once
// The proxy password as the IME's configuration store keeps it: UTF-16LE text
// encrypted with RC4 under the MD5 digest of a fixed pass phrase, written as
// 4-digit hexadecimal groups, one per 16-bit unit.
#include <string>
#include <string_view>

namespace qn {

class ProxyPassword {
public:
    // The password as UTF-8; empty for an empty or undecryptable text.
    static std::string Decrypt(std::wstring_view stored);
    // The stored form of a password (what the IME's settings write).
    static std::wstring Encrypt(std::u16string_view password);
};

} // namespace qn
