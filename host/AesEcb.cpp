/*
 * Encrypts or decrypts a buffer in place with AES-ECB under a key copied from kStatKey, covering
 * only whole 16-byte blocks: a 37-byte length processes 32 bytes and leaves the last 5 untouched.
 */
#include "host/AesEcb.h"

#include "platform/Crypto.h"

#include <algorithm>

namespace qn {
namespace {

Crypto::Key128 StatKey()
{
    Crypto::Key128 key;
    std::copy_n(kStatKey, key.size(), key.begin());
    return key;
}

} // namespace

bool EncryptAesEcb(std::uint8_t* buffer, size_t length)
{
    if (!buffer || length < 16)
        return false;
    return Crypto::AesEcbEncrypt(StatKey(), buffer, length - length % 16);
}

bool DecryptAesEcb(std::uint8_t* buffer, size_t length)
{
    if (!buffer || length < 16)
        return false;
    return Crypto::AesEcbDecrypt(StatKey(), buffer, length - length % 16);
}

} // namespace qn
