#pragma once
// The QR encoder's own mask penalty, scored on bit lines (64 modules per word) so that the
// eight candidate masks cost little: runs of five or more (length - 2), one-colour 2 x 2
// squares (3 each), dark-light-dark-dark-dark-light-dark with no margin required (40 each),
// and |2 x dark percentage (truncated) - 100|.
#include <array>
#include <cstdint>

namespace qn::qr {

constexpr int kLineModules = 177;
constexpr int kLineWords = 3;
// Bit j % 64 of word j / 64 is module j of a row or column; bits from the line's length on are 0.
using BitLine = std::array<std::uint64_t, kLineWords>;

// The penalty of an n x n symbol given as its n rows and its n columns.
int ScoreLines(const BitLine* rows, const BitLine* columns, int n);

} // namespace qn::qr
