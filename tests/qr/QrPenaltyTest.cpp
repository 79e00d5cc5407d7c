// The mask penalty (runs, 2 x 2 blocks, finder-like sequences without margins, balance) and
// the choice of the mask with the lowest penalty.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "link/qr/CQrEncoder.h"

namespace {

using qn::CQrEncoder;
using Matrix = CQrEncoder::Matrix;

std::unique_ptr<Matrix> FromRows(const std::vector<std::string>& rows)
{
    auto m = std::make_unique<Matrix>();
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (std::size_t c = 0; c < rows[r].size(); ++c)
            (*m)[r][c] = rows[r][c] == '#';
    return m;
}

std::unique_ptr<Matrix> Transposed(const Matrix& m, int n)
{
    auto t = std::make_unique<Matrix>();
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c)
            (*t)[c][r] = m[r][c];
    return t;
}

// Each rule as its words say it, one loop per rule.
int ReferencePenalty(const Matrix& m, int n)
{
    auto at = [&](bool columns, int line, int k) { return columns ? m[k][line] : m[line][k]; };
    int score = 0;
    for (const bool columns : {false, true}) {
        for (int line = 0; line < n; ++line) {
            for (int k = 0; k < n;) {
                int end = k;
                while (end < n && at(columns, line, end) == at(columns, line, k))
                    ++end;
                if (end - k >= 5)
                    score += end - k - 2;
                k = end;
            }
            static const int kFinderLike[7] = {1, 0, 1, 1, 1, 0, 1};
            for (int k = 6; k < n; ++k) {
                bool match = true;
                for (int d = 0; d < 7; ++d)
                    match = match && at(columns, line, k - 6 + d) == kFinderLike[d];
                score += match ? 40 : 0;
            }
        }
    }
    for (int r = 0; r + 1 < n; ++r)
        for (int c = 0; c + 1 < n; ++c)
            if (m[r][c] == m[r][c + 1] && m[r][c] == m[r + 1][c] && m[r][c] == m[r + 1][c + 1])
                score += 3;
    long dark = 0;
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c)
            dark += m[r][c];
    score += static_cast<int>(std::labs((dark * 200 / n) / n - 100));
    return score;
}

std::vector<std::string> Checkerboard(int n)
{
    std::vector<std::string> rows(n, std::string(n, '.'));
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c)
            if ((r + c) % 2 == 0)
                rows[r][c] = '#';
    return rows;
}

std::vector<std::string> CheckerboardWith(int n, std::vector<std::pair<int, std::string>> rows)
{
    std::vector<std::string> m = Checkerboard(n);
    for (auto& [r, text] : rows)
        m[r] = text;
    return m;
}

struct PenaltyCase {
    const char* name;
    std::vector<std::string> rows;
    int expected;
};

TEST(QrPenalty, HandMadeMatrices)
{
    std::vector<std::string> block = Checkerboard(10);
    block[0][1] = '#';  // (0,0)-(1,1) becomes one dark square ...
    block[1][0] = '#';
    block[5][5] = '.';  // ... and two dark modules elsewhere turn light to keep 50 %
    block[9][9] = '.';

    const PenaltyCase cases[] = {
        // Runs of 1, no blocks, half dark.
        {"checkerboard", Checkerboard(8), 0},
        // Balance only: 13 of 25 dark is 52 % -> 4; 25 of 49 is 102.04 -> truncated to 2.
        {"52 % dark", Checkerboard(5), 4},
        {"51 % dark", Checkerboard(7), 2},
        // Runs: five dark and five light in row 0 -> 3 + 3.
        {"two runs of five", CheckerboardWith(10, {{0, "#####....."}}), 6},
        // A run of seven -> 5; row 9 gives back the two extra dark modules (run of four: nothing).
        {"run of seven", CheckerboardWith(10, {{0, "#######..."}, {9, ".#.#.#...."}}), 5},
        // One dark 2 x 2 square.
        {"one block", block, 3},
        // All dark: 8 per row and column (160), 81 squares (243), 100 % dark (100).
        {"all dark", std::vector<std::string>(10, std::string(10, '#')), 503},
        {"all light", std::vector<std::string>(10, std::string(10, '.')), 503},
        // Finder-like sequence at the very edge and followed by dark: no light margin needed.
        // 40, plus 51 % dark -> 2.
        {"finder-like without margins", CheckerboardWith(10, {{0, "#.###.#.#."}}), 42},
        // Two sequences sharing their middle module: 80, plus 100 of 196 dark -> 2.
        {"overlapping finder-like", CheckerboardWith(14, {{0, "#.###.#.###.#."}}), 82},
        // In a light 7 x 7 field: 40; six light rows (6 x 5) and two light columns (2 x 5);
        // 24 light squares (72); 5 of 49 dark -> |20 - 100| = 80.
        {"finder-like in a light field",
         {".......", ".......", ".......", "#.###.#", ".......", ".......", "......."}, 232},
    };
    for (const PenaltyCase& c : cases) {
        const int n = static_cast<int>(c.rows.size());
        const auto m = FromRows(c.rows);
        EXPECT_EQ(CQrEncoder::PenaltyScore(*m, n), c.expected) << c.name;
        EXPECT_EQ(CQrEncoder::PenaltyScore(*Transposed(*m, n), n), c.expected) << c.name << ", transposed";
        EXPECT_EQ(ReferencePenalty(*m, n), c.expected) << c.name << ", reference";
    }
}

TEST(QrPenalty, AgreesWithTheRulesOnRandomMatrices)
{
    std::mt19937 rng(177);
    auto m = std::make_unique<Matrix>();
    // Sizes on both sides of each 64-module word boundary too.
    const int wide[] = {63, 64, 65, 100, 127, 128, 129, 150, 176, 177};
    for (int round = 0; round < 300; ++round) {
        const int n = round < 250 ? 1 + round % 40 : wide[round % 10];
        // Patches of one colour now and then make long runs and blocks likely.
        std::bernoulli_distribution dark(std::uniform_real_distribution<double>(0.2, 0.8)(rng));
        std::bernoulli_distribution keep(round % 3 == 0 ? 0.7 : 0.0);
        for (int r = 0; r < n; ++r)
            for (int c = 0; c < n; ++c)
                (*m)[r][c] = (c > 0 && keep(rng)) ? (*m)[r][c - 1] : dark(rng);
        ASSERT_EQ(CQrEncoder::PenaltyScore(*m, n), ReferencePenalty(*m, n)) << "round " << round << ", n " << n;
    }
}

bool InFormatOrVersionArea(int r, int c, int n, int version)
{
    // (8, 6) and (6, 8) belong to the timing patterns.
    if ((r == 8 && ((c <= 8 && c != 6) || c >= n - 8)) || (c == 8 && ((r <= 8 && r != 6) || r >= n - 8)))
        return true;
    return version >= 7 && ((r < 6 && c >= n - 11 && c < n - 8) || (c < 6 && r >= n - 11 && r < n - 8));
}

// Takes the chosen mask off again, blanks format and version information (they are written
// after the choice) and scores every mask on the result.
std::vector<int> ScoresOfEveryMask(const CQrEncoder& qr)
{
    const int n = qr.ModuleCount();
    auto unmasked = std::make_unique<Matrix>(qr.Modules());
    for (int r = 0; r < n; ++r) {
        for (int c = 0; c < n; ++c) {
            if (qr.FunctionModules()[r][c]) {
                if (InFormatOrVersionArea(r, c, n, qr.Version()))
                    (*unmasked)[r][c] = 0;
            } else if (CQrEncoder::MaskHolds(qr.Mask(), r, c)) {
                (*unmasked)[r][c] ^= 1;
            }
        }
    }
    std::vector<int> scores;
    auto masked = std::make_unique<Matrix>();
    for (int mask = 0; mask < 8; ++mask) {
        *masked = *unmasked;
        for (int r = 0; r < n; ++r)
            for (int c = 0; c < n; ++c)
                if (!qr.FunctionModules()[r][c] && CQrEncoder::MaskHolds(mask, r, c))
                    (*masked)[r][c] ^= 1;
        scores.push_back(CQrEncoder::PenaltyScore(*masked, n));
    }
    return scores;
}

int FirstLowest(const std::vector<int>& scores)
{
    int best = 0;
    for (int k = 1; k < static_cast<int>(scores.size()); ++k)
        if (scores[k] < scores[best])
            best = k;
    return best;
}

TEST(QrMask, LowestPenaltyWinsAndTiesGoToTheLowerMask)
{
    std::vector<std::string> texts = {"", "a", "http://192.168.1.20:8133/m/index.html?rid=4f1c2e9a07b3d8e6c5a1",
                                      std::string(300, '#'), std::string(2331, '.')};
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> byte(0x20, 0x7E);
    std::uniform_int_distribution<int> length(0, 500);
    for (int k = 0; k < 60; ++k) {
        std::string s(length(rng), ' ');
        for (char& ch : s)
            ch = static_cast<char>(byte(rng));
        texts.push_back(s);
    }
    auto qr = std::make_unique<CQrEncoder>();
    for (const std::string& text : texts) {
        ASSERT_TRUE(qr->Encode(text));
        const std::vector<int> scores = ScoresOfEveryMask(*qr);
        EXPECT_EQ(qr->Mask(), FirstLowest(scores)) << text.size() << " bytes: " << ::testing::PrintToString(scores);
    }
}

// Texts whose two lowest-scoring masks tie.
TEST(QrMask, TieGoesToTheLowerMask)
{
    struct Case {
        const char* text;
        int lower;
        int higher;
    };
    const Case cases[] = {{"tie 74", 3, 7}, {"tie 385", 0, 5}, {"tie 426", 0, 1}};
    auto qr = std::make_unique<CQrEncoder>();
    for (const Case& c : cases) {
        ASSERT_TRUE(qr->Encode(c.text));
        const std::vector<int> scores = ScoresOfEveryMask(*qr);
        EXPECT_EQ(scores[c.lower], scores[c.higher]) << c.text;
        EXPECT_EQ(scores[c.lower], *std::min_element(scores.begin(), scores.end())) << c.text;
        EXPECT_EQ(qr->Mask(), c.lower) << c.text;
    }
}

} // namespace
