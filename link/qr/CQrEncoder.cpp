/*
 * Encodes UTF-8 text as a byte-mode QR symbol at level M. Encode runs a fixed pipeline over member
 * buffers: choose the smallest version, build the data bit stream, add error correction per block
 * and interleave, draw the function patterns, place the codewords, choose and apply the mask with
 * the lowest penalty, then write format and version information. function_ marks the modules that
 * data placement and masking must leave alone, and modules_ holds the symbol. Each step depends on
 * state left by the one before, so the order in Encode must be kept.
 */
#include "link/qr/CQrEncoder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "host/Log.h"

namespace qn {

namespace {

constexpr int kLogError = 48;
// Format information level indicators, in table order L, M, Q, H.
constexpr std::uint32_t kLevelIndicator[4] = {1, 0, 3, 2};

// The eight mask conditions for row i and column j; a true result flips a data module. For
// example, mask 4 at (2, 3) gives 1 + 1 = 2, which is even, so it flips.
template <int Mask>
inline bool MaskBit(int i, int j)
{
    if constexpr (Mask == 0) return (i + j) % 2 == 0;
    if constexpr (Mask == 1) return i % 2 == 0;
    if constexpr (Mask == 2) return j % 3 == 0;
    if constexpr (Mask == 3) return (i + j) % 3 == 0;
    if constexpr (Mask == 4) return (i / 2 + j / 3) % 2 == 0;
    if constexpr (Mask == 5) return (i * j) % 2 + (i * j) % 3 == 0;
    if constexpr (Mask == 6) return ((i * j) % 2 + (i * j) % 3) % 2 == 0;
    if constexpr (Mask == 7) return ((i * j) % 3 + (i + j) % 2) % 2 == 0;
}

// Writes source XOR pattern into target but flips only modules that function does not mark;
// function modules are copied unchanged.
template <int Mask>
void MaskInto(const CQrEncoder::Matrix& source, const CQrEncoder::Matrix& function,
              CQrEncoder::Matrix& target, int n)
{
    for (int i = 0; i < n; ++i) {
        const std::uint8_t* src = source[i].data();
        const std::uint8_t* fn = function[i].data();
        std::uint8_t* dst = target[i].data();
        for (int j = 0; j < n; ++j)
            dst[j] = src[j] ^ static_cast<std::uint8_t>(MaskBit<Mask>(i, j) && fn[j] == 0);
    }
}

// Each mask's pattern as bit lines over the largest symbol, per row and per column.
struct MaskPatterns {
    qr::BitLine rows[8][qr::kLineModules];
    qr::BitLine columns[8][qr::kLineModules];
};

// Built once on first use, sized for the largest symbol so that any version can index into it. Bit
// j of a line sits in word j >> 6 at position j & 63.
const MaskPatterns& Patterns()
{
    static const MaskPatterns* const patterns = [] {
        static MaskPatterns p{};
        for (int mask = 0; mask < 8; ++mask)
            for (int i = 0; i < qr::kLineModules; ++i)
                for (int j = 0; j < qr::kLineModules; ++j)
                    if (CQrEncoder::MaskHolds(mask, i, j)) {
                        // The same module sets bit j of row i's line and bit i of column j's line,
                        // so both directions are ready for scoring.
                        p.rows[mask][i][j >> 6] |= std::uint64_t{1} << (j & 63);
                        p.columns[mask][j][i >> 6] |= std::uint64_t{1} << (i & 63);
                    }
        return &p;
    }();
    return *patterns;
}

} // namespace

CQrEncoder::CQrEncoder() = default;

// Coordinates outside the symbol read as light, so callers can query the quiet zone around it.
bool CQrEncoder::IsDark(int row, int column) const
{
    if (row < 0 || column < 0 || row >= moduleCount_ || column >= moduleCount_)
        return false;
    return modules_[row][column] != 0;
}

// Dispatches at run time to the compile-time conditions; a mask outside 0..7 never holds.
bool CQrEncoder::MaskHolds(int mask, int row, int column)
{
    switch (mask) {
    case 0: return MaskBit<0>(row, column);
    case 1: return MaskBit<1>(row, column);
    case 2: return MaskBit<2>(row, column);
    case 3: return MaskBit<3>(row, column);
    case 4: return MaskBit<4>(row, column);
    case 5: return MaskBit<5>(row, column);
    case 6: return MaskBit<6>(row, column);
    case 7: return MaskBit<7>(row, column);
    default: return false;
    }
}

// The level is fixed at M. Clear resets everything first, so a refused text leaves an empty symbol
// with moduleCount_ 0, and IsDark then reports light everywhere.
bool CQrEncoder::Encode(std::string_view utf8Text)
{
    level_ = qr::kLevelM;
    Clear();
    // The length is checked before the copy into the fixed input_ buffer.
    if (utf8Text.size() > static_cast<std::size_t>(kMaxTextBytes)) {
        Log(kLogError, kLogQuillnote, L"QR text of %llu bytes refused: at most %d bytes fit",
            static_cast<unsigned long long>(utf8Text.size()), kMaxTextBytes);
        return false;
    }
    inputLength_ = static_cast<int>(utf8Text.size());
    if (inputLength_ > 0)
        std::memcpy(input_.data(), utf8Text.data(), utf8Text.size());
    if (!ChooseVersion())
        return false;
    BuildBitStream();
    AddErrorCorrectionAndInterleave();
    DrawFunctionPatterns();
    PlaceCodewords();
    ChooseAndApplyMask();
    DrawFormatInformation();
    DrawVersionInformation();
    return true;
}

// Zeroes both matrices in full, not just the last symbol's area, so function marks left by a
// larger earlier symbol cannot remain.
void CQrEncoder::Clear()
{
    inputLength_ = 0;
    version_ = 0;
    countGroup_ = 0;
    mask_ = 0;
    bitCount_ = 0;
    moduleCount_ = 0;
    std::memset(&function_, 0, sizeof function_);
    std::memset(&modules_, 0, sizeof modules_);
}

// The smallest version whose data codewords at our level hold mode, count and text; the count
// is 8 bits wide up to version 9 (mode + count = 2 codewords, rounded up) and 16 bits above
// (3 codewords).
bool CQrEncoder::ChooseVersion()
{
    // For 40 bytes need8 is 42. If version 9 holds at least 42 data codewords at this level, the
    // 8-bit count is used and the search starts at version 1.
    const int need8 = inputLength_ + 2;
    const int need16 = inputLength_ + 3;
    int start;
    if (qr::kDataCodewords[9][level_] >= need8) {
        countGroup_ = 0;
        start = 1;
    } else if (qr::kDataCodewords[26][level_] >= need16) {
        countGroup_ = 1;
        start = 10;
    } else {
        countGroup_ = 2;
        start = 27;
    }
    // Groups 1 and 2 both use a 16-bit count; they differ only in the version the search starts
    // from.
    const int need = countGroup_ == 0 ? need8 : need16;
    for (int v = start; v <= qr::kMaxVersion; ++v) {
        if (qr::kDataCodewords[v][level_] >= need) {
            version_ = v;
            // Each version adds 4 modules per side: version 1 is 21 modules wide and version 40 is
            // 177.
            moduleCount_ = 4 * v + 17;
            return true;
        }
    }
    // Unreachable while the length check in Encode matches the tables; stay empty if not.
    Log(kLogError, kLogQuillnote, L"QR text of %d bytes fits no version", inputLength_);
    countGroup_ = 0;
    return false;
}

void CQrEncoder::AppendBits(std::uint32_t value, int count)
{
    // Bits go in most significant first. A byte is zeroed when its first bit is written, so
    // codewords left from an earlier encode cannot leak into it.
    for (int k = count - 1; k >= 0; --k) {
        const int byte = bitCount_ >> 3;
        const int shift = 7 - (bitCount_ & 7);
        if (shift == 7)
            dataCodewords_[byte] = 0;
        dataCodewords_[byte] |= static_cast<std::uint8_t>(((value >> k) & 1u) << shift);
        ++bitCount_;
    }
}

void CQrEncoder::BuildBitStream()
{
    const int capacityBytes = qr::kDataCodewords[version_][level_];
    const int capacityBits = capacityBytes * 8;
    bitCount_ = 0;
    AppendBits(0x4, 4);  // byte mode
    AppendBits(static_cast<std::uint32_t>(inputLength_), countGroup_ == 0 ? 8 : 16);
    // The header leaves the stream on a nibble boundary: each text byte spans two codewords.
    int byte = bitCount_ >> 3;
    // The header is 12 or 20 bits, so the current codeword already holds the count's low nibble in
    // its top half and becomes the first carry. For text byte 0x41 the codeword becomes carry |
    // 0x4, and the next carry is 0x10.
    std::uint8_t carry = dataCodewords_[byte];
    const bool half = (bitCount_ & 7) != 0;
    for (int k = 0; k < inputLength_; ++k) {
        const std::uint8_t b = input_[k];
        if (half) {
            dataCodewords_[byte++] = static_cast<std::uint8_t>(carry | (b >> 4));
            carry = static_cast<std::uint8_t>(b << 4);
        } else {
            dataCodewords_[byte++] = b;
        }
    }
    if (half)
        dataCodewords_[byte] = carry;
    // The loop wrote whole bytes directly, so bitCount_ is advanced in a single step afterwards.
    bitCount_ += 8 * inputLength_;

    // Up to four zero terminator bits, fewer when the capacity is nearly reached; zeros then pad
    // to the next byte boundary.
    const int terminator = capacityBits - bitCount_ < 4 ? capacityBits - bitCount_ : 4;
    AppendBits(0, terminator);
    if (bitCount_ & 7)
        AppendBits(0, 8 - (bitCount_ & 7));
    // The remaining codewords alternate 0xEC, 0x11, 0xEC and so on, because XOR with 0xEC ^ 0x11
    // swaps one value for the other.
    for (std::uint8_t pad = 0xEC; bitCount_ < capacityBits; pad ^= 0xEC ^ 0x11) {
        dataCodewords_[bitCount_ >> 3] = pad;
        bitCount_ += 8;
    }
}

void CQrEncoder::AddErrorCorrectionAndInterleave()
{
    // bs[0] describes the shorter blocks and bs[1] the longer ones, if there are any. All blocks
    // share the error-correction length taken from bs[0].
    const qr::BlockGroup* bs = qr::kBlockStructure[version_][level_];
    const int blocks = bs[0].blocks + bs[1].blocks;
    const int ec = bs[0].total - bs[0].data;
    const std::uint8_t* generator = qr::kGeneratorExponents[ec];

    const std::uint8_t* data = dataCodewords_.data();
    for (int b = 0; b < blocks; ++b) {
        const int length = b < bs[0].blocks ? bs[0].data : bs[1].data;
        std::uint8_t* rem = blockEc_[b];
        std::memset(rem, 0, ec);
        // Polynomial long division over GF(256). Each step takes the leading coefficient, shifts
        // the remainder left by one codeword, and adds the generator scaled by that coefficient.
        // generator holds exponents, so lf + generator[j] multiplies by adding logarithms.
        for (int k = 0; k < length; ++k) {
            const std::uint8_t factor = data[k] ^ rem[0];
            std::memmove(rem, rem + 1, ec - 1);
            rem[ec - 1] = 0;
            // A zero factor adds nothing and has no logarithm, so it is skipped.
            if (factor != 0) {
                const int lf = qr::kGfLog[factor];
                for (int j = 0; j < ec; ++j)
                    rem[j] ^= qr::kGfExp[lf + generator[j]];
            }
        }
        // The blocks lie back to back in dataCodewords_, short ones first.
        data += length;
    }

    // Column by column across the blocks; short blocks have no codeword in the last data column.
    int out = 0;
    const int shortData = bs[0].data;
    const int longest = bs[1].blocks ? bs[1].data : shortData;
    // For example, two short blocks of 15 and two long blocks of 16 give 15 rounds of four
    // codewords, then one round of two taken from the long blocks only.
    for (int k = 0; k < longest; ++k) {
        int offset = 0;
        for (int b = 0; b < blocks; ++b) {
            const int length = b < bs[0].blocks ? shortData : bs[1].data;
            if (k < length)
                codewords_[out++] = dataCodewords_[offset + k];
            offset += length;
        }
    }
    // The error-correction codewords follow, interleaved the same way; every block has ec of them.
    for (int k = 0; k < ec; ++k)
        for (int b = 0; b < blocks; ++b)
            codewords_[out++] = blockEc_[b][k];
    // bitCount_ now counts the interleaved stream that PlaceCodewords lays out.
    bitCount_ = out * 8;
}

// Marking the module as function makes placement and masking skip it.
void CQrEncoder::SetFunction(int row, int column, bool dark)
{
    function_[row][column] = 1;
    modules_[row][column] = dark ? 1 : 0;
}

// The 7 x 7 finder with its light separator, clipped to the symbol.
void CQrEncoder::DrawFinder(int top, int left)
{
    const int n = moduleCount_;
    for (int dy = -1; dy <= 7; ++dy) {
        for (int dx = -1; dx <= 7; ++dx) {
            const int r = top + dy;
            const int c = left + dx;
            // Separator modules outside the symbol, such as row -1 of the top-left finder, are
            // skipped.
            if (r < 0 || c < 0 || r >= n || c >= n)
                continue;
            // dist is the Chebyshev distance from the finder's centre: 0, 1 and 3 are dark (the 3
            // x 3 core and the outer ring), 2 is the light ring and 4 the light separator.
            const int dist = std::max(std::abs(dy - 3), std::abs(dx - 3));
            SetFunction(r, c, dist != 2 && dist != 4);
        }
    }
}

void CQrEncoder::DrawAlignment(int centreRow, int centreColumn)
{
    // Dark centre and outer ring, with a light ring at distance 1.
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx)
            SetFunction(centreRow + dy, centreColumn + dx, std::max(std::abs(dy), std::abs(dx)) != 1);
}

void CQrEncoder::DrawFunctionPatterns()
{
    const int n = moduleCount_;
    DrawFinder(0, 0);
    DrawFinder(0, n - 7);
    DrawFinder(n - 7, 0);

    const std::uint8_t* centres = qr::kAlignmentCentres[version_];
    int count = 0;
    // The centre list ends at the first 0 unless it fills all kMaxAlignmentCentres slots; a count
    // of 0 draws no alignment patterns.
    while (count < qr::kMaxAlignmentCentres && centres[count] != 0)
        ++count;
    for (int a = 0; a < count; ++a) {
        for (int b = 0; b < count; ++b) {
            // The three corner combinations would overlap the finders and are not drawn.
            const bool inFinder = (a == 0 && b == 0) || (a == 0 && b == count - 1) || (a == count - 1 && b == 0);
            if (!inFinder)
                DrawAlignment(centres[a], centres[b]);
        }
    }

    // Timing patterns on row 6 and column 6, dark at even positions, running between the finders'
    // separators.
    for (int k = 8; k < n - 8; ++k) {
        SetFunction(6, k, k % 2 == 0);
        SetFunction(k, 6, k % 2 == 0);
    }

    // Format areas beside the finders, including the always-dark module's place (n - 8, 8).
    for (int k = 0; k <= 8; ++k) {
        // Reserved without a colour here; DrawFormatInformation fills these modules after masking.
        function_[8][k] = 1;
        function_[k][8] = 1;
    }
    for (int k = 0; k < 8; ++k) {
        function_[8][n - 1 - k] = 1;
        function_[n - 1 - k][8] = 1;
    }

    // Versions 7 and up reserve two 6 x 3 blocks: rows 0..5 at columns n - 11..n - 9, and the
    // transpose of that block.
    if (version_ >= 7) {
        for (int r = 0; r < 6; ++r) {
            for (int c = n - 11; c < n - 8; ++c) {
                function_[r][c] = 1;
                function_[c][r] = 1;
            }
        }
    }
}

// Two-module columns from the right edge, alternately upward and downward, right module first;
// the vertical timing column is skipped. Remainder modules stay light.
void CQrEncoder::PlaceCodewords()
{
    const int n = moduleCount_;
    const int totalBits = bitCount_;
    int bit = 0;
    for (int right = n - 1; right >= 1; right -= 2) {
        // right steps over pairs of columns from the right edge. At 6 it moves to 5, so the pair
        // (5, 4) is used and column 6 is never placed. For n = 21 the pairs are (20, 19) through
        // (8, 7), then (5, 4), (3, 2) and (1, 0).
        if (right == 6)
            right = 5;
        // The bit test on right + 1 alternates from one pair to the next and stays in step after
        // the shift: for n = 21, 20 goes upward, 18 downward, 8 upward and 5 downward.
        const bool upward = ((right + 1) & 2) == 0;
        for (int step = 0; step < n; ++step) {
            const int row = upward ? n - 1 - step : step;
            for (int c = right; c >= right - 1; --c) {
                if (function_[row][c] || bit >= totalBits)
                    continue;
                modules_[row][c] = (codewords_[bit >> 3] >> (7 - (bit & 7))) & 1;
                ++bit;
            }
        }
    }
}

// Writes modules_ with the mask applied into target. It also works in place, since each module is
// read before it is written.
void CQrEncoder::ApplyMask(int mask, Matrix& target) const
{
    const int n = moduleCount_;
    switch (mask) {
    case 0: MaskInto<0>(modules_, function_, target, n); break;
    case 1: MaskInto<1>(modules_, function_, target, n); break;
    case 2: MaskInto<2>(modules_, function_, target, n); break;
    case 3: MaskInto<3>(modules_, function_, target, n); break;
    case 4: MaskInto<4>(modules_, function_, target, n); break;
    case 5: MaskInto<5>(modules_, function_, target, n); break;
    case 6: MaskInto<6>(modules_, function_, target, n); break;
    case 7: MaskInto<7>(modules_, function_, target, n); break;
    default: break;
    }
}

// Each mask is scored on bit lines: the rows and columns of the unmasked symbol XORed with the
// mask's pattern where no function module lies. Scored before format and version information
// are written, so those modules count as light. The first mask with the lowest score wins.
void CQrEncoder::ChooseAndApplyMask()
{
    const int n = moduleCount_;
    // Packs the unmasked symbol into bit lines: rowBits_ and colBits_ hold the dark modules,
    // freeRow_ and freeCol_ the modules a mask may flip.
    for (int i = 0; i < n; ++i) {
        rowBits_[i] = BitLine{};
        colBits_[i] = BitLine{};
        freeRow_[i] = BitLine{};
        freeCol_[i] = BitLine{};
    }
    for (int i = 0; i < n; ++i) {
        const std::uint8_t* row = modules_[i].data();
        const std::uint8_t* fn = function_[i].data();
        const std::uint64_t rowBit = std::uint64_t{1} << (i & 63);
        for (int j = 0; j < n; ++j) {
            const std::uint64_t colBit = std::uint64_t{1} << (j & 63);
            if (row[j]) {
                rowBits_[i][j >> 6] |= colBit;
                colBits_[j][i >> 6] |= rowBit;
            }
            if (!fn[j]) {
                freeRow_[i][j >> 6] |= colBit;
                freeCol_[j][i >> 6] |= rowBit;
            }
        }
    }

    const MaskPatterns& patterns = Patterns();
    int best = 0;
    int bestScore = 0;
    for (int mask = 0; mask < 8; ++mask) {
        for (int i = 0; i < n; ++i) {
            for (int w = 0; w < qr::kLineWords; ++w) {
                // Masking a line costs one AND and one XOR per 64-bit word, with no masked matrix
                // built for each of the eight masks.
                maskedRows_[i][w] = rowBits_[i][w] ^ (patterns.rows[mask][i][w] & freeRow_[i][w]);
                maskedCols_[i][w] = colBits_[i][w] ^ (patterns.columns[mask][i][w] & freeCol_[i][w]);
            }
        }
        const int score = qr::ScoreLines(maskedRows_.data(), maskedCols_.data(), n);
        // The strict comparison keeps the earliest mask on a tie.
        if (mask == 0 || score < bestScore) {
            best = mask;
            bestScore = score;
        }
    }
    mask_ = best;
    // Only the winning mask is applied to modules_ itself.
    ApplyMask(best, modules_);
}

// Scores any matrix the same way mask selection does; a size outside 1..kMaxModules scores 0.
int CQrEncoder::PenaltyScore(const Matrix& m, int n)
{
    if (n <= 0 || n > kMaxModules)
        return 0;
    std::array<BitLine, kMaxModules> rows{};
    std::array<BitLine, kMaxModules> columns{};
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            if (m[i][j]) {
                rows[i][j >> 6] |= std::uint64_t{1} << (j & 63);
                columns[j][i >> 6] |= std::uint64_t{1} << (i & 63);
            }
    return qr::ScoreLines(rows.data(), columns.data(), n);
}

// Level indicator and mask, extended by the BCH(15, 5) code and XORed with 0x5412; one copy
// around the top-left finder, the other split between the top-right and bottom-left ones.
void CQrEncoder::DrawFormatInformation()
{
    const int n = moduleCount_;
    // Five data bits: the two-bit level indicator above the three mask bits. Level M (indicator 0)
    // with mask 5 gives 5.
    const std::uint32_t data = (kLevelIndicator[level_] << 3) | static_cast<std::uint32_t>(mask_);
    std::uint32_t rem = data;
    // Ten steps of bitwise division. When bit 9 is set before the shift, XOR with 0x537 clears the
    // shifted bit 10, so rem stays within 10 bits and ends as the remainder of data shifted up by
    // 10.
    for (int k = 0; k < 10; ++k)
        rem = (rem << 1) ^ ((rem >> 9) * 0x537);
    const std::uint32_t bits = ((data << 10) | (rem & 0x3FF)) ^ 0x5412;
    auto bit = [bits](int k) { return ((bits >> k) & 1) != 0; };

    // First copy: bits 0 to 5 go down column 8, bit 6 skips the timing row to (7, 8), then come
    // (8, 8) and (8, 7), and bits 9 to 14 run along row 8 leftward from column 5 to column 0.
    for (int k = 0; k <= 5; ++k)
        SetFunction(k, 8, bit(k));
    SetFunction(7, 8, bit(6));
    SetFunction(8, 8, bit(7));
    SetFunction(8, 7, bit(8));
    for (int k = 9; k < 15; ++k)
        SetFunction(8, 14 - k, bit(k));

    // Second copy: bits 0 to 7 run along row 8 leftward from the right edge, and bits 8 to 14 go
    // down column 8 from row n - 7 to row n - 1.
    for (int k = 0; k < 8; ++k)
        SetFunction(8, n - 1 - k, bit(k));
    for (int k = 8; k < 15; ++k)
        SetFunction(n - 15 + k, 8, bit(k));
    // 4 * version + 9 equals n - 8, the place reserved for it in DrawFunctionPatterns.
    SetFunction(4 * version_ + 9, 8, true);  // always dark
}

// The version extended by the BCH(18, 6) code, in the 6 x 3 areas beside the top-right and
// bottom-left finders.
void CQrEncoder::DrawVersionInformation()
{
    if (version_ < 7)
        return;
    const int n = moduleCount_;
    std::uint32_t rem = static_cast<std::uint32_t>(version_);
    // The same division with 12 steps, testing bit 11 and using 0x1F25, which gives a 12-bit
    // remainder under the 6-bit version.
    for (int k = 0; k < 12; ++k)
        rem = (rem << 1) ^ ((rem >> 11) * 0x1F25);
    const std::uint32_t bits = (static_cast<std::uint32_t>(version_) << 12) | (rem & 0xFFF);
    for (int k = 0; k < 18; ++k) {
        const bool dark = ((bits >> k) & 1) != 0;
        // Bit k goes to row k / 3 and column n - 11 + k % 3 of the top-right block, and to the
        // transposed place bottom-left. Bit 4, for example, lands at (1, n - 10) and at (n - 10,
        // 1).
        const int a = n - 11 + k % 3;
        const int b = k / 3;
        SetFunction(b, a, dark);
        SetFunction(a, b, dark);
    }
}

} // namespace qn
