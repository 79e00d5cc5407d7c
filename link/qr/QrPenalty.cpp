#include "link/qr/QrPenalty.h"

#include <bit>
#include <cstdlib>

namespace qn::qr {

namespace {

// out_j = a_(j + k) for 1 <= k < 64; zeros come in at the top.
template <int W>
inline void ShiftDown(const std::uint64_t* a, int k, std::uint64_t* out)
{
    for (int i = 0; i < W; ++i)
        out[i] = (a[i] >> k) | (i + 1 < W ? a[i + 1] << (64 - k) : 0);
}

// Runs and finder-like sequences of one line. `pairs` has bits 0 .. n - 2 set.
template <int W>
inline int LineScore(const std::uint64_t* v, const std::uint64_t* pairs)
{
    std::uint64_t s1[W], s2[W], s3[W], s4[W], s5[W], s6[W], same[W], same1[W], same2[W], same3[W];
    ShiftDown<W>(v, 1, s1);
    ShiftDown<W>(v, 2, s2);
    ShiftDown<W>(v, 3, s3);
    ShiftDown<W>(v, 4, s4);
    ShiftDown<W>(v, 5, s5);
    ShiftDown<W>(v, 6, s6);
    for (int i = 0; i < W; ++i)
        same[i] = ~(v[i] ^ s1[i]) & pairs[i];  // module j has the colour of module j + 1
    ShiftDown<W>(same, 1, same1);
    ShiftDown<W>(same, 2, same2);
    ShiftDown<W>(same, 3, same3);
    int score = 0;
    for (int i = 0; i < W; ++i) {
        // A run of L >= 5 holds L - 4 windows of five; its first window also adds 2: L - 2.
        const std::uint64_t five = same[i] & same1[i] & same2[i] & same3[i];
        const std::uint64_t sameBefore = (same[i] << 1) | (i > 0 ? same[i - 1] >> 63 : 0);
        score += std::popcount(five) + 2 * std::popcount(five & ~sameBefore);
        // The sequence is its own mirror image, so reading the line either way finds it.
        const std::uint64_t finder = v[i] & ~s1[i] & s2[i] & s3[i] & s4[i] & ~s5[i] & s6[i];
        score += 40 * std::popcount(finder);
    }
    return score;
}

// One-colour 2 x 2 squares whose top row is a and bottom row b.
template <int W>
inline int BlockScore(const std::uint64_t* a, const std::uint64_t* b, const std::uint64_t* pairs)
{
    std::uint64_t vertical[W], vertical1[W], a1[W];
    for (int i = 0; i < W; ++i)
        vertical[i] = ~(a[i] ^ b[i]);
    ShiftDown<W>(vertical, 1, vertical1);
    ShiftDown<W>(a, 1, a1);
    int squares = 0;
    for (int i = 0; i < W; ++i)
        squares += std::popcount(vertical[i] & vertical1[i] & ~(a[i] ^ a1[i]) & pairs[i]);
    return 3 * squares;
}

template <int W>
int Score(const BitLine* rows, const BitLine* columns, int n)
{
    BitLine pairs{};
    for (int j = 0; j + 1 < n; ++j)
        pairs[j >> 6] |= std::uint64_t{1} << (j & 63);
    int score = 0;
    long dark = 0;
    for (int i = 0; i < n; ++i) {
        score += LineScore<W>(rows[i].data(), pairs.data());
        score += LineScore<W>(columns[i].data(), pairs.data());
        if (i > 0)
            score += BlockScore<W>(rows[i - 1].data(), rows[i].data(), pairs.data());
        for (int w = 0; w < W; ++w)
            dark += std::popcount(rows[i][w]);
    }
    score += static_cast<int>(std::labs((dark * 200 / n) / n - 100));
    return score;
}

} // namespace

int ScoreLines(const BitLine* rows, const BitLine* columns, int n)
{
    if (n <= 0 || n > kLineModules)
        return 0;
    if (n <= 64)
        return Score<1>(rows, columns, n);
    if (n <= 128)
        return Score<2>(rows, columns, n);
    return Score<3>(rows, columns, n);
}

} // namespace qn::qr
