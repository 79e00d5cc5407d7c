#pragma once
// Draws a picture stretched over a rectangle with its corners kept at their size.
#include <QImage>
#include <QRect>
#include <QSize>

class QPainter;

namespace qn::Dxui {

// `corner` pixels of each corner are drawn unscaled, the edges stretched along
// their length and the centre stretched both ways.
void DrawNineSlice(QPainter& painter, const QImage& picture, const QRect& target, int corner);
// The same with corners `corner.width()` wide and `corner.height()` high
// (each at most half the picture's size that way).
void DrawNineSlice(QPainter& painter, const QImage& picture, const QRect& target, QSize corner);

} // namespace qn::Dxui
