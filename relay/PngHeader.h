#pragma once
// The first chunk of a PNG file: the signature and a well-formed IHDR (length,
// CRC, a size of at least one pixel, a known colour type with a bit depth it
// allows). Enough to refuse what is not a picture before it is stored; the
// pixels are never decoded.
#include <cstdint>
#include <optional>
#include <string_view>

namespace qn::relay {

class PngHeader {
public:
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint8_t bitDepth = 0;
    std::uint8_t colourType = 0;

    // Nothing when the bytes do not open with a valid PNG header.
    static std::optional<PngHeader> Read(std::string_view bytes);
    static std::uint32_t Crc32(std::string_view bytes);
};

} // namespace qn::relay
