#pragma once
// Drawing shared by the picture buttons (CButtonEx, the main window's state
// icons): a strip of equal frames side by side, one frame shown at a time,
// and a caption centred over it; and the windows' stretched title bars.
#include "ui/controls/ColorRef.h"

#include <QImage>

class QPainter;
class QRect;
class QString;

namespace qn {

// Fills `target` with `ground`. With a strip, then draws `underlay` at the
// corner at its own size and frame `frame` of `strip` (cut into `frameCount`
// frames; a frame past the last shows the last) stretched over `target`.
void DrawStripFrame(QPainter& painter, const QRect& target, COLORREF ground, const QImage& underlay,
                    const QImage& strip, int frameCount, int frame);

// `bar` over `target`: its left and right thirds at their own width, the
// middle third stretched between them, so one title bar fits any width.
void DrawStretchedBar(QPainter& painter, const QRect& target, const QImage& bar);

// `text` on one line, centred in `target`, in the buttons' 12-pixel Song face.
void DrawStripCaption(QPainter& painter, const QRect& target, const QString& text, COLORREF color);

} // namespace qn
