// The symbol's structure: version choice, tables, function patterns, format and version
// information, and the refusal of texts that fit no version.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/Log.h"
#include "link/qr/CQrEncoder.h"
#include "link/qr/QrTables.h"

namespace {

using qn::CQrEncoder;
namespace qr = qn::qr;

// Reads the level M column of the data-codeword table, indexed directly by a version from 1 to 40.
int DataCodewordsM(int version) { return qr::kDataCodewords[version][qr::kLevelM]; }

// The longest text a version holds after mode (4 bits) and count (8 or 16 bits).
int LongestText(int version)
{
    // In byte mode, the data bits lose a 4-bit mode indicator and a count field of 8 bits below
    // version 10 or 16 bits from version 10 on, then round down to whole bytes. For version 1:
    // (8*16 - 4 - 8) / 8 = 116 / 8 = 14.
    return (8 * DataCodewordsM(version) - 4 - (version < 10 ? 8 : 16)) / 8;
}

// A text that needs exactly this version.
std::string TextForVersion(int version)
{
    return std::string(LongestText(version), 'v');
}

// Every test body reuses this single heap-allocated encoder across its cases, so each Encode must
// fully replace the previous symbol.
class QrStructure : public ::testing::Test {
protected:
    std::unique_ptr<CQrEncoder> qr_ = std::make_unique<CQrEncoder>();
};

TEST_F(QrStructure, DataCodewordsMatchTheStandardAtLevelM)
{
    const std::vector<std::pair<int, int>> table = {
        {1, 16}, {2, 28}, {5, 86}, {7, 124}, {9, 182}, {10, 216}, {26, 1062}, {27, 1128}, {40, 2334}};
    for (const auto& [version, codewords] : table)
        EXPECT_EQ(DataCodewordsM(version), codewords) << "version " << version;
}

TEST_F(QrStructure, VersionForLength)
{
    struct Case {
        int length;
        int version;
    };
    const Case cases[] = {
        {0, 1}, {1, 1}, {14, 1}, {15, 2}, {80, 5}, {180, 9}, {181, 10}, {1059, 26}, {1060, 27}, {2331, 40},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(qr_->Encode(std::string(c.length, 'q'))) << c.length;
        EXPECT_EQ(qr_->Version(), c.version) << c.length << " bytes";
        // The side length starts at 21 modules for version 1 and grows by 4 for each version.
        EXPECT_EQ(qr_->ModuleCount(), 4 * c.version + 17) << c.length << " bytes";
    }
}

// The versions' capacities are increasing, so checking both sides of every step covers all lengths.
TEST_F(QrStructure, EveryLengthGetsTheSmallestVersionThatHoldsIt)
{
    for (int v = 1; v <= 40; ++v) {
        ASSERT_TRUE(qr_->Encode(std::string(LongestText(v), 'L')));
        EXPECT_EQ(qr_->Version(), v) << LongestText(v) << " bytes";
        // Version 40 has no larger version to move to; texts longer than it holds are refused, as
        // TooLongTextIsRefused checks.
        if (v == 40)
            break;
        ASSERT_TRUE(qr_->Encode(std::string(LongestText(v) + 1, 'L')));
        EXPECT_EQ(qr_->Version(), v + 1) << LongestText(v) + 1 << " bytes";
    }
}

TEST_F(QrStructure, NonAsciiTextCountsItsUtf8Bytes)
{
    // Five CJK characters are 15 UTF-8 bytes: one more than version 1 holds.
    ASSERT_TRUE(qr_->Encode("中文字符串"));
    // Capacity counts UTF-8 bytes, not characters: these 15 bytes exceed version 1's 14.
    EXPECT_EQ(qr_->Version(), 2);
    ASSERT_TRUE(qr_->Encode("中文字符"));
    EXPECT_EQ(qr_->Version(), 1);
}

// The block tables of all four levels fill exactly the codeword modules of each version.
TEST_F(QrStructure, BlockTablesFillEveryVersion)
{
    for (int v = 1; v <= 40; ++v) {
        ASSERT_TRUE(qr_->Encode(TextForVersion(v)));
        ASSERT_EQ(qr_->Version(), v);
        const int n = qr_->ModuleCount();
        int free = 0;
        for (int r = 0; r < n; ++r)
            for (int c = 0; c < n; ++c)
                free += qr_->FunctionModules()[r][c] == 0;
        // The modules left after the function patterns need not be a multiple of 8, but the
        // leftover remainder bits must be 0, 3, 4 or 7.
        const int remainder = free % 8;
        EXPECT_TRUE(remainder == 0 || remainder == 3 || remainder == 4 || remainder == 7) << "version " << v;
        for (int level = 0; level < 4; ++level) {
            const qr::BlockGroup* g = qr::kBlockStructure[v][level];
            const int total = g[0].blocks * g[0].total + g[1].blocks * g[1].total;
            const int data = g[0].blocks * g[0].data + g[1].blocks * g[1].data;
            // At every level, the blocks together use every whole codeword of the free area, and
            // their data parts add up to the data-codeword table entry.
            EXPECT_EQ(total, free / 8) << "version " << v << " level " << level;
            EXPECT_EQ(data, qr::kDataCodewords[v][level]) << "version " << v << " level " << level;
            // When a second block group exists, its blocks carry exactly one more data codeword
            // with the same number of error-correction codewords.
            if (g[1].blocks) {
                EXPECT_EQ(g[1].total - g[1].data, g[0].total - g[0].data) << "version " << v;
                EXPECT_EQ(g[1].data, g[0].data + 1) << "version " << v;
            }
        }
    }
}

bool FinderAt(const CQrEncoder& q, int top, int left)
{
    for (int dy = 0; dy < 7; ++dy) {
        for (int dx = 0; dx < 7; ++dx) {
            // Chebyshev distance from the centre module. Rings 0 and 1 form the dark 3x3 core,
            // ring 2 is the light band, and ring 3 is the dark outer border.
            const int ring = std::max(std::abs(dy - 3), std::abs(dx - 3));
            if (q.IsDark(top + dy, left + dx) != (ring != 2))
                return false;
        }
    }
    return true;
}

// Format bits of one copy, least significant first, at the places the standard gives them.
int FormatCopy(const CQrEncoder& q, int copy)
{
    const int n = q.ModuleCount();
    int bits = 0;
    for (int i = 0; i < 15; ++i) {
        int r, c;
        if (copy == 0) {
            // The first copy runs down column 8, skipping timing row 6, then runs leftward along
            // row 8, skipping timing column 6.
            if (i < 6) { r = i; c = 8; }
            else if (i == 6) { r = 7; c = 8; }
            else if (i == 7) { r = 8; c = 8; }
            else if (i == 8) { r = 8; c = 7; }
            else { r = 8; c = 14 - i; }
        } else {
            // In the second copy, bits 0 to 7 run leftward along row 8 from the right edge, and
            // bits 8 to 14 run down column 8, ending at the last row.
            if (i < 8) { r = 8; c = n - 1 - i; }
            else { r = n - 15 + i; c = 8; }
        }
        bits |= (q.IsDark(r, c) ? 1 : 0) << i;
    }
    return bits;
}

// Remainder of the polynomial division of value (bits wide) by the generator (degree wide).
int BchRemainder(int value, int generator, int degree)
{
    // Long division over GF(2): each set bit at or above degree is cancelled by XORing in the
    // shifted generator. This leaves a remainder narrower than degree, which is 0 for a valid
    // codeword.
    for (int bit = 31; bit >= degree; --bit)
        if (value & (1 << bit))
            value ^= generator << (bit - degree);
    return value;
}

TEST_F(QrStructure, FunctionPatternsFormatAndVersionInformation)
{
    for (int v = 1; v <= 40; ++v) {
        SCOPED_TRACE("version " + std::to_string(v));
        ASSERT_TRUE(qr_->Encode(TextForVersion(v)));
        const int n = qr_->ModuleCount();
        EXPECT_TRUE(FinderAt(*qr_, 0, 0));
        EXPECT_TRUE(FinderAt(*qr_, 0, n - 7));
        EXPECT_TRUE(FinderAt(*qr_, n - 7, 0));
        for (int k = 0; k < 8; ++k) {  // separators
            EXPECT_FALSE(qr_->IsDark(7, k));
            EXPECT_FALSE(qr_->IsDark(k, 7));
            EXPECT_FALSE(qr_->IsDark(7, n - 1 - k));
            EXPECT_FALSE(qr_->IsDark(n - 8, k));
        }
        // Between the finders, the timing row and column are dark exactly at even indices.
        for (int k = 8; k < n - 8; ++k) {
            EXPECT_EQ(qr_->IsDark(6, k), k % 2 == 0) << "timing column " << k;
            EXPECT_EQ(qr_->IsDark(k, 6), k % 2 == 0) << "timing row " << k;
        }
        // 4v+9 equals n-8, which is the fixed dark module just above the bottom-left format copy.
        EXPECT_TRUE(qr_->IsDark(4 * v + 9, 8)) << "always-dark module";

        const int first = FormatCopy(*qr_, 0);
        EXPECT_EQ(first, FormatCopy(*qr_, 1));
        // XOR takes off the fixed mask applied to format bits. The top five bits then hold the
        // level bits, 00 for M, and the mask number, and the low ten bits are the BCH check bits.
        const int format = first ^ 0x5412;
        EXPECT_EQ(format >> 10, qr_->Mask()) << "level M (00) and the mask";
        EXPECT_EQ(BchRemainder(format, 0x537, 10), 0);

        if (v < 7)
            continue;
        // From version 7 on, version information is 18 bits: a 6x3 block at the bottom left and
        // its transpose at the top right, holding 6 version bits above 12 BCH check bits.
        int bottomLeft = 0, topRight = 0;
        for (int i = 0; i < 18; ++i) {
            bottomLeft |= (qr_->IsDark(n - 11 + i % 3, i / 3) ? 1 : 0) << i;
            topRight |= (qr_->IsDark(i / 3, n - 11 + i % 3) ? 1 : 0) << i;
        }
        EXPECT_EQ(bottomLeft, topRight);
        EXPECT_EQ(bottomLeft >> 12, v);
        EXPECT_EQ(BchRemainder(bottomLeft, 0x1F25, 12), 0);
    }
}

TEST_F(QrStructure, OutsideTheSymbolIsLight)
{
    ASSERT_TRUE(qr_->Encode("edge"));
    // Coordinates outside the 21-module symbol, whether negative or far beyond its edge, read as
    // light.
    for (const auto& [r, c] : std::vector<std::pair<int, int>>{{-1, 0}, {0, -1}, {21, 0}, {0, 21}, {176, 176}, {1000, 3}})
        EXPECT_FALSE(qr_->IsDark(r, c)) << r << "," << c;
}

// Texts that fit no version: refused with a log line, an empty symbol, and no access outside
// the text (each lies in a heap block of its exact size, so AddressSanitizer sees overreads).
TEST_F(QrStructure, TooLongTextIsRefused)
{
    std::vector<std::wstring> lines;
    // Collects only the messages logged at level 48, so the single refusal line can be counted and
    // inspected.
    qn::SetLogObserverForTesting([&](int level, const std::wstring&, const std::wstring& text) {
        if (level == 48)
            lines.push_back(text);
    });
    // 2332 is one byte past the 2331 that version 40 holds. The other lengths go far beyond it, up
    // to one mebibyte.
    for (const std::size_t length : {std::size_t{2332}, std::size_t{2999}, std::size_t{3000},
                                     std::size_t{3001}, std::size_t{1} << 20}) {
        SCOPED_TRACE(length);
        // A valid symbol is encoded first, so the checks below show the refusal clearing the
        // earlier state.
        ASSERT_TRUE(qr_->Encode("a symbol that the refusal must clear"));
        auto text = std::make_unique<char[]>(length);
        std::memset(text.get(), 'x', length);
        lines.clear();
        EXPECT_FALSE(qr_->Encode(std::string_view(text.get(), length)));
        EXPECT_EQ(qr_->ModuleCount(), 0);
        EXPECT_EQ(qr_->Version(), 0);
        EXPECT_FALSE(qr_->IsDark(0, 0));
        int dark = 0;
        for (const auto& row : qr_->Modules())
            for (std::uint8_t m : row)
                dark += m;
        EXPECT_EQ(dark, 0);
        // Exactly one log line must be written, and it must contain the refused length in decimal.
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find(std::to_wstring(length)), std::wstring::npos) << std::string(lines[0].begin(), lines[0].end());
    }
    // Clears the observer so that later tests do not call a lambda that refers to this test's
    // local vector.
    qn::SetLogObserverForTesting({});

    auto largest = std::make_unique<char[]>(CQrEncoder::kMaxTextBytes);
    std::memset(largest.get(), 'y', CQrEncoder::kMaxTextBytes);
    // The exact maximum still encodes, into a version 40 symbol of 4*40 + 17 = 177 modules per
    // side.
    EXPECT_TRUE(qr_->Encode(std::string_view(largest.get(), CQrEncoder::kMaxTextBytes)));
    EXPECT_EQ(qr_->ModuleCount(), 177);
}

} // namespace
