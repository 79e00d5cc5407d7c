#pragma once
// Mouse input of one character: turns press, move and release positions into
// stroke points in GLYPH_CELL units with the time between samples, and keeps
// the pending character. Knows nothing of windows or painting.
#include "letter/InkStroke.h"

#include <cstdint>

namespace qn {

class GlyphSampler {
public:
    // Movements of at most this many units in both directions are not sampled.
    static constexpr int kThreshold = 10;

    // Positions are GLYPH_CELL units; `nowNs` is a monotonic clock in nanoseconds.
    // Press returns true when it first had to finish a stroke whose release was
    // missed (that stroke is then the last of PendingCharacter()).
    bool Press(int x, int y, std::int64_t nowNs);
    // Returns true when the position was taken as a new sample.
    bool Move(int x, int y, std::int64_t nowNs);
    // Finishes the current stroke; it becomes the last of PendingCharacter().
    void Release(int x, int y, std::int64_t nowNs);

    // Phone input: the pending character becomes a copy of `strokes`.
    void ReplacePending(const InkStrokeList& strokes) { pending_ = strokes; }
    // Drops the pending character and the current stroke; false when both were empty.
    bool Clear();

    bool HasPending() const { return !pending_.empty() || !current_.empty(); }
    const InkStrokeList& PendingCharacter() const { return pending_; }
    const InkStroke& CurrentStroke() const { return current_; }

    // Hundredths of a second between two clock readings, rounded to the nearest.
    static std::int32_t ElapsedHundredths(std::int64_t fromNs, std::int64_t toNs);

private:
    void FinishCurrent();

    InkStroke current_;
    InkStrokeList pending_;
    int last_x_ = 0;
    int last_y_ = 0;
    std::int64_t last_ns_ = 0;
};

} // namespace qn
