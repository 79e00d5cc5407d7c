/*
 * Keeps four values consistent: the picture's size, the zoom, the paper offset, and the anchor.
 * The anchor is the picture point, in unzoomed pixels, under the paper centre. SetZoom derives the
 * offset from the anchor, and Drag derives the anchor from the offset. Reset must run first.
 */
#include "paper/ImportPlacement.h"

#include <algorithm>

namespace qn {

void ImportPlacement::Reset(QSize picture)
{
    picture_ = picture;
    zoom_ = 100;
    // For example, a 400 x 300 picture gets offset (80, 215) and anchor (200, 150).
    offset_ = QPoint((kPaperWidth - picture.width()) >> 1, (730 - picture.height()) >> 1);
    anchor_ = QPoint(kCentreX - offset_.x(), kCentreY - offset_.y());
}

bool ImportPlacement::SetZoom(int percent)
{
    percent = std::clamp(percent, kMinZoom, kMaxZoom);
    if (percent == zoom_)
        return false;
    zoom_ = percent;
    // Single precision, truncated toward zero, as the view has always placed it.
    const float z = float(percent);
    // For example, zoom 200 with anchor (200, 150) gives -119.5, which int truncates to -119, and
    // 65.5, which truncates to 65.
    offset_ = QPoint(int(float(kCentreX) - z * float(anchor_.x()) / 100.0f + 0.5f),
                     int(float(kCentreY) - z * float(anchor_.y()) / 100.0f + 0.5f));
    return true;
}

void ImportPlacement::Drag(int dx, int dy)
{
    offset_ += QPoint(2 * dx, 2 * dy);
    const float z = float(zoom_);
    anchor_ = QPoint(int(float(kCentreX - offset_.x()) * 100.0f / z + 0.5f),
                     int(float(kCentreY - offset_.y()) * 100.0f / z + 0.5f));
}

int ImportPlacement::WheelZoom(int delta, bool shift) const
{
    const int notches = delta / 120;
    return zoom_ + (shift ? notches : 5 * notches);
}

QRect ImportPlacement::ViewRect() const
{
    const int w = int(float(zoom_) * float(picture_.width()) / 100.0f + 0.5f);
    const int h = int(float(zoom_) * float(picture_.height()) / 100.0f + 0.5f);
    // Each value is halved by a right shift. For a negative offset this rounds toward minus
    // infinity.
    return QRect(offset_.x() >> 1, offset_.y() >> 1, w >> 1, h >> 1);
}

QRect ImportPlacement::OutputRect() const
{
    return QRect(offset_.x(), offset_.y(), int(float(zoom_) * float(picture_.width()) / 100.0f),
                 int(float(zoom_) * float(picture_.height()) / 100.0f));
}

} // namespace qn
