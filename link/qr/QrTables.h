#pragma once
// The QR Code Model 2 tables of ISO/IEC 18004 that the encoder needs, for versions 1 to 40.
#include <cstdint>

namespace qn::qr {

constexpr int kMaxVersion = 40;
constexpr int kMaxAlignmentCentres = 7;
constexpr int kMaxBlockEc = 30;   // most error-correction codewords in one block
constexpr int kMaxBlocks = 81;    // most blocks of any version and level (40-H)
constexpr int kMaxCodewords = 3706;

// Error-correction levels in the order of the tables.
enum Level { kLevelL = 0, kLevelM = 1, kLevelQ = 2, kLevelH = 3 };

// One group of equal blocks: how many, and the total and data codewords of each.
struct BlockGroup {
    std::uint8_t blocks;
    std::uint8_t total;
    std::uint8_t data;
};

// Per version and level: the group of short blocks first, then the long blocks (one more data
// codeword each; none in many versions).
extern const BlockGroup kBlockStructure[kMaxVersion + 1][4][2];
extern const std::uint16_t kDataCodewords[kMaxVersion + 1][4];
extern const std::uint8_t kAlignmentCentres[kMaxVersion + 1][kMaxAlignmentCentres];
extern const std::uint8_t kGfExp[512];
extern const std::uint8_t kGfLog[256];
extern const std::uint8_t kGeneratorExponents[kMaxBlockEc + 1][kMaxBlockEc];

} // namespace qn::qr
