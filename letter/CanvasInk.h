#pragma once
// The writing canvas's pictures: the ink layer with the finished strokes of
// the pending character and the layer of the stroke being drawn, both at
// GLYPH_CELL size, and the canvas paint that shows them at the client size.
//
// The current stroke is stamped incrementally: each new point adds only the
// stamps of its new segment, so the cost of a sample does not grow with the
// stroke's length. The picture equals a full render of the stroke (the stamps
// are the same, in the same order, onto the same surface).
#include "letter/InkStroke.h"
#include "letter/StrokeStamps.h"

#include <QImage>
#include <QRect>
#include <vector>

class QPainter;

namespace qn {

class InkBrush;

class CanvasInk {
public:
    explicit CanvasInk(const InkBrush& brush);

    // Draws a finished stroke onto the ink layer, creating the layer when absent.
    void DrawFinished(const InkStroke& stroke);
    // Brings the current-stroke layer up to date with `stroke` (the stroke
    // being drawn, grown by points since the last call, or a new one).
    void UpdateCurrent(const InkStroke& stroke);
    // Forgets the current stroke's picture.
    void ClearCurrent();
    // Deletes the ink layer and the current stroke.
    void Reset();

    bool HasInkLayer() const { return !ink_.isNull(); }
    bool HasCurrent() const { return current_points_ > 0; }
    const QImage& InkLayer() const { return ink_; }
    const QImage& CurrentLayer() const { return current_; }

    // Canvas paint over `client`: the grid; then either the full picture
    // centred (when `fullPicture` is given) or the ink at the client size.
    void Paint(QPainter& painter, const QRect& client, const QImage* fullPicture) const;

private:
    void RenderCurrentFrom(const InkStroke& stroke);

    const InkBrush& brush_;
    QImage ink_;     // finished strokes, GLYPH_CELL size; null until used
    QImage current_; // the stroke being drawn, GLYPH_CELL size
    StrokeStamps planner_;
    std::vector<InkStamp> scratch_;
    InkPoint current_first_{};
    std::size_t current_points_ = 0;
    unsigned current_generation_ = 0; // brush colour the current layer was stamped in

    // Grid plus scaled ink layer, rebuilt only when one of them changes.
    mutable QImage background_;
    mutable bool background_valid_ = false;
};

} // namespace qn
