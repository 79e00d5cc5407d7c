/*
 * Checks that a byte string opens like a PNG file, without decoding any pixels. Read tests a fixed
 * 33-byte prefix in order: the signature, then the first chunk's length and type, then its CRC
 * over type and data. Only then does it read the fields, refusing out-of-range sizes, colour
 * types, bit depths and method bytes. Crc32 folds bytes through a 256-entry table computed at
 * compile time.
 */
#include "relay/PngHeader.h"

#include <array>

namespace qn::relay {

namespace {

constexpr std::string_view kSignature{"\x89PNG\r\n\x1a\n", 8};

// Reads four bytes starting at at as one number, most significant first: 00 00 00 0D gives 13. The
// caller must make sure at + 4 is within the string.
std::uint32_t BigEndian(std::string_view b, size_t at)
{
    return std::uint32_t(std::uint8_t(b[at])) << 24 | std::uint32_t(std::uint8_t(b[at + 1])) << 16
           | std::uint32_t(std::uint8_t(b[at + 2])) << 8 | std::uint32_t(std::uint8_t(b[at + 3]));
}

constexpr std::array<std::uint32_t, 256> MakeCrcTable()
{
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}
constexpr auto kCrcTable = MakeCrcTable();

// Bit depths the PNG format allows for each colour type.
bool DepthAllowed(std::uint8_t colourType, std::uint8_t depth)
{
    switch (colourType) {
    case 0: return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case 3: return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case 2:
    case 4:
    case 6: return depth == 8 || depth == 16;
    default: return false;
    }
}

} // namespace

// Table-driven CRC: start with every bit set, fold each byte in through the table entry picked by
// the low byte of the running value, and invert at the end.
std::uint32_t PngHeader::Crc32(std::string_view bytes)
{
    std::uint32_t c = 0xFFFFFFFFu;
    for (char ch : bytes)
        c = kCrcTable[(c ^ std::uint8_t(ch)) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

std::optional<PngHeader> PngHeader::Read(std::string_view bytes)
{
    // signature, IHDR length and type, 13 data bytes, CRC
    constexpr size_t kHeaderBytes = 8 + 8 + 13 + 4;
    if (bytes.size() < kHeaderBytes || bytes.substr(0, 8) != kSignature)
        return std::nullopt;
    // IHDR must be the first chunk and carry exactly 13 data bytes, so every field offset below is
    // fixed.
    if (BigEndian(bytes, 8) != 13 || bytes.substr(12, 4) != "IHDR")
        return std::nullopt;
    // The CRC covers the four type bytes and the 13 data bytes (offsets 12 to 28); the stored
    // value is the big-endian word at 29 to 32.
    if (Crc32(bytes.substr(12, 4 + 13)) != BigEndian(bytes, 29))
        return std::nullopt;
    PngHeader h;
    h.width = BigEndian(bytes, 16);
    h.height = BigEndian(bytes, 20);
    h.bitDepth = std::uint8_t(bytes[24]);
    h.colourType = std::uint8_t(bytes[25]);
    const std::uint8_t compression = std::uint8_t(bytes[26]);
    const std::uint8_t filter = std::uint8_t(bytes[27]);
    const std::uint8_t interlace = std::uint8_t(bytes[28]);
    // A zero size, or one above 2^31 - 1, is refused.
    if (h.width == 0 || h.height == 0 || h.width > 0x7FFFFFFFu || h.height > 0x7FFFFFFFu)
        return std::nullopt;
    // Compression and filter methods must both be 0, and interlace must be 0 or 1.
    if (!DepthAllowed(h.colourType, h.bitDepth) || compression != 0 || filter != 0 || interlace > 1)
        return std::nullopt;
    return h;
}

} // namespace qn::relay
