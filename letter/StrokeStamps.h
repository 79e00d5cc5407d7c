#pragma once
// Where the brush stamps of a stroke go: positions and sizes only, no drawing.
// The arithmetic is single-precision on purpose: the ink must look the same
// on every surface it is drawn on (canvas, glyph pictures, letter).
#include "letter/InkStroke.h"

#include <cstddef>
#include <vector>

namespace qn {

// One stamp: the tinted tip of `size` x `size` pixels with its top-left corner
// at (x, y), in GLYPH_CELL units.
struct InkStamp {
    int x;
    int y;
    int size;
    bool operator==(const InkStamp&) const = default;
};

// Plans the stamps of one stroke segment by segment. The brush size carries
// over from one segment to the next, so a stroke that grows point by point
// can be planned incrementally: Extend() plans only the segments that are new
// since the previous call, and the stamps equal those of a full Plan().
class StrokeStamps {
public:
    static constexpr float kStartSize = 34.2f; // size at the start of every stroke
    static constexpr float kSizeStep = 0.2f;   // the size eases by this much per stamp
    static constexpr int kMaxStampSize = 36;

    // Stamps of the whole stroke, in drawing order. Stamps that cannot touch
    // the GLYPH_CELL square are left out (they would be invisible anyway);
    // this keeps the work bounded for points far outside the square.
    static std::vector<InkStamp> Plan(const InkStroke& stroke);

    // Appends to `out` the stamps of the segments of `stroke` not planned yet.
    // `stroke` must be the same stroke as before with points appended.
    void Extend(const InkStroke& stroke, std::vector<InkStamp>& out);

    // Starts over for a new stroke.
    void Reset();

    // Points consumed so far (the last one starts the next segment).
    std::size_t PlannedPoints() const { return planned_; }
    float CurrentSize() const { return size_; }

private:
    void PlanSegment(const InkPoint& a, const InkPoint& b, std::vector<InkStamp>& out);

    float size_ = kStartSize;
    std::size_t planned_ = 0;
};

} // namespace qn
