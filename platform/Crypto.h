#pragma once
// The ciphers and digests the program needs, over OpenSSL libcrypto:
// AES-128-ECB without padding (same bytes as `openssl enc -aes-128-ecb -nopad`),
// MD5, and RC4 with a 128-bit key (the MD5 digest of a pass phrase).
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qn {

class Crypto {
public:
    using Key128 = std::array<std::uint8_t, 16>;

    // In place over whole 16-byte blocks; false for a null buffer, a length
    // that is not a positive multiple of 16, or a cipher failure.
    static bool AesEcbEncrypt(const Key128& key, std::uint8_t* data, size_t length);
    static bool AesEcbDecrypt(const Key128& key, std::uint8_t* data, size_t length);

    static Key128 Md5(const void* data, size_t length);
    // 32 lower-case hex digits.
    static std::string Md5Hex(std::string_view data);

    // In place; RC4 is its own inverse. false for a null buffer with a length.
    static bool Rc4(const Key128& key, std::uint8_t* data, size_t length);
};

} // namespace qn
