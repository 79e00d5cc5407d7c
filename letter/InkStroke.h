#pragma once
// A handwritten character as the pen's path: strokes of sampled points.
#include <cstdint>
#include <vector>

// Square coordinate space of one character: 608 x 608 units, (0, 0) top-left.
constexpr int GLYPH_CELL = 608;

// x, y in GLYPH_CELL units (may fall outside 0..607); t = time since the
// previous sample in hundredths of a second.
struct InkPoint {
    int32_t x;
    int32_t y;
    int32_t t;
};

// Written out (not defaulted) so C++17 translation units can include this too.
inline bool operator==(const InkPoint& a, const InkPoint& b)
{
    return a.x == b.x && a.y == b.y && a.t == b.t;
}
inline bool operator!=(const InkPoint& a, const InkPoint& b) { return !(a == b); }

// One pen-down-to-pen-up movement.
using InkStroke = std::vector<InkPoint>;
// One character.
using InkStrokeList = std::vector<InkStroke>;
