/*
 * Keeps the two pictures of the canvas and paints them. Finished strokes are stamped once onto the
 * ink layer. The current stroke is drawn on its own layer, which is extended while the same stroke
 * grows and redrawn from the start otherwise. Paint caches the grid with the scaled ink layer in
 * background_. DrawFinished and Reset invalidate that cache, and Paint also rebuilds it when the
 * client size or the pixel ratio changes. The current layer is drawn over the cached background on
 * every paint.
 */
#include "letter/CanvasInk.h"

#include "letter/InkBrush.h"
#include "paper/LoadPngResource.h"

#include <QPainter>

namespace qn {

CanvasInk::CanvasInk(const InkBrush& brush) : brush_(brush) {}

void CanvasInk::DrawFinished(const InkStroke& stroke)
{
    if (ink_.isNull()) {
        // The layer is made on first use and, after a Reset, again on the next finished stroke.
        ink_ = InkBrush::NewSurface(GLYPH_CELL, GLYPH_CELL);
        if (ink_.isNull())
            return; // no layer: the stroke stays in the pending character only
    }
    QPainter painter(&ink_);
    brush_.DrawStroke(painter, stroke);
    background_valid_ = false;
}

void CanvasInk::ClearCurrent()
{
    current_points_ = 0;
    // planner_ is reset along with the points, so the next Extend plans the stroke from its first
    // point.
    planner_.Reset();
    if (!current_.isNull())
        current_.fill(Qt::transparent);
}

void CanvasInk::Reset()
{
    ClearCurrent();
    ink_ = QImage();
    background_valid_ = false;
}

void CanvasInk::RenderCurrentFrom(const InkStroke& stroke)
{
    // If the layer cannot be allocated, the planner and counters still move on, so a later call
    // does not redraw earlier segments.
    if (current_.isNull())
        current_ = InkBrush::NewSurface(GLYPH_CELL, GLYPH_CELL);
    scratch_.clear();
    planner_.Extend(stroke, scratch_);
    if (!current_.isNull() && !scratch_.empty()) {
        QPainter painter(&current_);
        brush_.DrawStamps(painter, scratch_);
    }
    current_first_ = stroke.front();
    current_points_ = stroke.size();
    current_generation_ = brush_.Generation();
}

void CanvasInk::UpdateCurrent(const InkStroke& stroke)
{
    if (stroke.empty()) {
        ClearCurrent();
        return;
    }
    // Anything but the same stroke grown by points, or a new ink colour,
    // starts the picture over.
    const bool sameStroke = current_points_ > 0 && stroke.size() >= current_points_ && stroke.front() == current_first_ &&
                            current_generation_ == brush_.Generation();
    if (!sameStroke)
        ClearCurrent();
    else if (stroke.size() == current_points_)
        return;
    RenderCurrentFrom(stroke);
}

void CanvasInk::Paint(QPainter& painter, const QRect& client, const QImage* fullPicture) const
{
    if (fullPicture) {
        InkBrush::PaintCanvasGrid(painter, client);
        if (!fullPicture->isNull()) {
            const QSize size = PictureSize(*fullPicture);
            const QPoint at(client.left() + (client.width() - size.width()) / 2,
                            client.top() + (client.height() - size.height()) / 2);
            painter.drawImage(at, *fullPicture);
        }
        return;
    }
    // At the screen's resolution: on a 2x screen the 608-unit ink layer lands
    // pixel for pixel on the 304-point canvas.
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // A rebuild is needed after new ink, after a Reset, or when the client size or the screen's
    // pixel ratio changes.
    if (!background_valid_ || background_.deviceIndependentSize() != QSizeF(client.size()) ||
        background_.devicePixelRatio() != ratio) {
        // Example: a 304 x 304 client at ratio 2 gives a 608 x 608 image with a device-independent
        // size of 304 x 304.
        background_ = QImage((QSizeF(client.size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
        background_.setDevicePixelRatio(ratio);
        QPainter bg(&background_);
        InkBrush::PaintCanvasGrid(bg, QRect(QPoint(0, 0), client.size()));
        if (!ink_.isNull()) {
            bg.setRenderHint(QPainter::SmoothPixmapTransform);
            bg.drawImage(QRect(QPoint(0, 0), client.size()), ink_);
        }
        background_valid_ = true;
    }
    painter.drawImage(client.topLeft(), background_);
    // current_ is stretched over the client on every paint; it is never part of the cached
    // background.
    if (HasCurrent() && !current_.isNull()) {
        painter.save();
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(client, current_);
        painter.restore();
    }
}

} // namespace qn
