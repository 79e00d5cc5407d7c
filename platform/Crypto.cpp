/*
 * Wraps OpenSSL's EVP calls for AES-128-ECB without padding, MD5 and RC4, each working in place on
 * the caller's buffer. AES goes from AesEcb to RunCipher and then UpdateInPlace, which feeds the
 * buffer through in chunks that fit EVP's int lengths. RC4 uses a single function-local LegacyRc4,
 * built on the first call that has data, which holds a private library context with the legacy and
 * default providers. When that context cannot fetch RC4, the local fallback routine produces the
 * same keystream instead.
 */
#include "platform/Crypto.h"

#include <memory>
#include <openssl/evp.h>
#include <openssl/provider.h>

namespace qn {
namespace {

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// Runs a stream or unpadded block cipher over `data` in place; false unless
// every byte came out at once. EVP takes int lengths: go in chunks.
bool UpdateInPlace(EVP_CIPHER_CTX* ctx, std::uint8_t* data, size_t length)
{
    size_t done = 0;
    while (done < length) {
        // Each chunk is capped at 2^30 bytes so it fits in an int; a 3 GiB buffer goes through in
        // three 1 GiB chunks.
        const int chunk = static_cast<int>(std::min<size_t>(length - done, 1u << 30));
        int outLen = 0;
        // Input and output are the same bytes. An output shorter than the chunk means the cipher
        // held bytes back, which this in-place scheme has nowhere to put, so that counts as
        // failure.
        if (EVP_CipherUpdate(ctx, data + done, &outLen, data + done, chunk) != 1 || outLen != chunk)
            return false;
        done += static_cast<size_t>(chunk);
    }
    return true;
}

bool RunCipher(const EVP_CIPHER* cipher, bool encrypt, const std::uint8_t* key, std::uint8_t* data, size_t length)
{
    if (!cipher)
        return false;
    CipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    if (!ctx || EVP_CipherInit_ex(ctx.get(), cipher, nullptr, key, nullptr, encrypt ? 1 : 0) != 1)
        return false;
    // With padding off, whole blocks come out byte for byte, so Final must add nothing and
    // finalLen has to stay 0.
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    int finalLen = 0;
    return UpdateInPlace(ctx.get(), data, length) &&
           EVP_CipherFinal_ex(ctx.get(), data + length, &finalLen) == 1 && finalLen == 0;
}

bool AesEcb(const Crypto::Key128& key, std::uint8_t* data, size_t length, bool encrypt)
{
    // Only whole 16-byte blocks are accepted: a length of 32 goes on, while 20 or 0 returns false.
    if (!data || length == 0 || length % 16 != 0)
        return false;
    return RunCipher(EVP_aes_128_ecb(), encrypt, key.data(), data, length);
}

// RC4 lives in OpenSSL 3's legacy provider; loading it into the default
// context would hide nothing but is global, so it gets a private context.
struct LegacyRc4 {
    OSSL_LIB_CTX* ctx = nullptr;
    OSSL_PROVIDER* legacy = nullptr;
    OSSL_PROVIDER* base = nullptr;
    EVP_CIPHER* cipher = nullptr;

    // If any step fails, cipher stays null, and Rc4 takes that as the sign to use the fallback.
    LegacyRc4()
    {
        ctx = OSSL_LIB_CTX_new();
        if (!ctx)
            return;
        legacy = OSSL_PROVIDER_load(ctx, "legacy");
        base = OSSL_PROVIDER_load(ctx, "default");
        if (legacy && base)
            cipher = EVP_CIPHER_fetch(ctx, "RC4", nullptr);
    }
    // Releases everything in the reverse order of creation.
    ~LegacyRc4()
    {
        EVP_CIPHER_free(cipher);
        if (legacy)
            OSSL_PROVIDER_unload(legacy);
        if (base)
            OSSL_PROVIDER_unload(base);
        OSSL_LIB_CTX_free(ctx);
    }
};

// Used only when the legacy provider is not installed.
void Rc4Fallback(const Crypto::Key128& key, std::uint8_t* data, size_t length)
{
    // Key schedule: s starts as the identity permutation and is shuffled by the key bytes, which
    // are cycled through with i % 16.
    std::uint8_t s[256];
    for (int i = 0; i < 256; ++i)
        s[i] = static_cast<std::uint8_t>(i);
    for (int i = 0, j = 0; i < 256; ++i) {
        j = (j + s[i] + key[static_cast<size_t>(i) % key.size()]) & 0xFF;
        std::swap(s[i], s[j]);
    }
    // Keystream loop: each data byte is XORed with the next keystream byte, so the same call both
    // encrypts and decrypts.
    for (size_t n = 0, i = 0, j = 0; n < length; ++n) {
        i = (i + 1) & 0xFF;
        j = (j + s[i]) & 0xFF;
        std::swap(s[i], s[j]);
        data[n] ^= s[(s[i] + s[j]) & 0xFF];
    }
}

} // namespace

bool Crypto::AesEcbEncrypt(const Key128& key, std::uint8_t* data, size_t length) { return AesEcb(key, data, length, true); }

bool Crypto::AesEcbDecrypt(const Key128& key, std::uint8_t* data, size_t length) { return AesEcb(key, data, length, false); }

Crypto::Key128 Crypto::Md5(const void* data, size_t length)
{
    Key128 digest {};
    unsigned int size = 0;
    // Null data is hashed as empty input, so Md5(nullptr, 5) gives the digest of zero bytes.
    EVP_Digest(data ? data : "", data ? length : 0, digest.data(), &size, EVP_md5(), nullptr);
    return digest;
}

std::string Crypto::Md5Hex(std::string_view data)
{
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    // Each byte is written high nibble first, so 0x3a becomes "3a".
    for (std::uint8_t b : Md5(data.data(), data.size())) {
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
    return out;
}

bool Crypto::Rc4(const Key128& key, std::uint8_t* data, size_t length)
{
    // A zero length succeeds even when data is null.
    if (length == 0)
        return true;
    if (!data)
        return false;
    static LegacyRc4 legacy;
    if (!legacy.cipher) {
        Rc4Fallback(key, data, length);
        return true;
    }
    CipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    // The first init selects the cipher, then the key length is set to 16, and only the second
    // init supplies the key bytes.
    if (!ctx || EVP_CipherInit_ex2(ctx.get(), legacy.cipher, nullptr, nullptr, 1, nullptr) != 1 ||
        EVP_CIPHER_CTX_set_key_length(ctx.get(), static_cast<int>(key.size())) != 1 ||
        EVP_CipherInit_ex2(ctx.get(), nullptr, key.data(), nullptr, 1, nullptr) != 1)
        return false;
    return UpdateInPlace(ctx.get(), data, length);
}

} // namespace qn
