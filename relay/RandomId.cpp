/*
 * Makes ids by encoding 18 bytes from OpenSSL's random source as 24 base64url characters, and
 * checks ids against that alphabet.
 */
#include "relay/RandomId.h"

#include <openssl/rand.h>
#include <stdexcept>

namespace qn::relay {

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr int kBytes = 18;
} // namespace

std::string RandomId::Make()
{
    unsigned char bytes[kBytes];
    // There is no fallback source: a failed draw throws rather than returning a weaker id.
    if (RAND_bytes(bytes, kBytes) != 1)
        throw std::runtime_error("no cryptographic random source");
    std::string id;
    id.reserve(kBytes / 3 * 4);
    for (int i = 0; i < kBytes; i += 3) {
        // Each three bytes form 24 bits, cut into four 6-bit alphabet indexes: bytes 00 00 3F give
        // v = 63 and the characters "AAA_".
        const unsigned v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        id += kAlphabet[(v >> 18) & 63];
        id += kAlphabet[(v >> 12) & 63];
        id += kAlphabet[(v >> 6) & 63];
        id += kAlphabet[v & 63];
    }
    return id;
}

bool RandomId::IsWellFormed(const std::string& id)
{
    // Any length from 1 to 64 is accepted, not only the 24 characters that Make writes.
    if (id.empty() || id.size() > 64)
        return false;
    for (char c : id) {
        const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '-';
        if (!ok)
            return false;
    }
    return true;
}

} // namespace qn::relay
