#pragma once
// Drawing shared by the picture buttons (CButtonEx, the main window's state
// icons): a strip of equal frames side by side, one frame shown at a time,
// and a caption centred over it; and the windows' title bars.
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

// The caption colour of every title bar.
inline constexpr COLORREF kTitleTextColor = MakeColorRef(78, 80, 89);

// The height of a window's title strip drawn with `bar` (34 without the picture).
int TitleBarHeight(const QImage& bar);

// A window's title bar over `target`: `bar` stretched, `icon` centred in the
// bar's height at its left end, and `caption` after it in the bold 12-pixel
// Song face.
void DrawTitleBar(QPainter& painter, const QRect& target, const QImage& bar, const QImage& icon,
                  const QString& caption);

// `text` on one line, centred in `target`, in the buttons' 12-pixel Song face.
void DrawStripCaption(QPainter& painter, const QRect& target, const QString& text, COLORREF color);

} // namespace qn
