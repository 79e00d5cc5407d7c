#include "ui/controls/PictureStrip.h"

#include "paper/LoadPngResource.h"

#include <QFont>
#include <QPainter>
#include <algorithm>

namespace qn {

namespace {

// `bar` over `target`: its left and right thirds at their own width, the
// middle third stretched between them, so one title bar fits any width.
void DrawStretchedBar(QPainter& p, const QRect& target, const QImage& bar)
{
    if (bar.isNull())
        return;
    const int barWidth = PictureSize(bar).width();
    // Example: a 90-wide bar has thirds of 30. On a 200-wide target the middle third is stretched
    // to 140. A 91-wide bar gives a 31-wide middle source.
    const int third = barWidth / 3;
    const int h = target.height();
    const int x = target.x();
    const int y = target.y();
    p.drawImage(QRect(x, y, third, h), bar, PictureRect(bar, QRect(0, 0, third, h)));
    p.drawImage(QRect(x + third, y, target.width() - 2 * third, h), bar,
                PictureRect(bar, QRect(third, 0, barWidth - 2 * third, h)));
    p.drawImage(QRect(x + target.width() - third, y, third, h), bar,
                PictureRect(bar, QRect(barWidth - third, 0, third, h)));
}

} // namespace

void DrawStripFrame(QPainter& p, const QRect& target, COLORREF ground, const QImage& underlay,
                    const QImage& strip, int frameCount, int frame)
{
    p.fillRect(target, ToQColor(ground));
    // Without a strip or frames, only the ground colour is painted.
    if (strip.isNull() || frameCount < 1)
        return;
    if (!underlay.isNull())
        p.drawImage(target.topLeft(), underlay);
    // Out-of-range frames are clamped, e.g. frame 5 of 4 draws frame 3.
    frame = std::clamp(frame, 0, frameCount - 1);
    // The source rectangle is in the strip's own pixels, e.g. a 64-pixel strip of four frames
    // gives frame 2 at x 32 to 47, scaled to fill target.
    const int w = strip.width() / frameCount;
    p.drawImage(target, strip, QRect(frame * w, 0, w, strip.height()));
}

// A missing bar picture still reserves 34 px.
int TitleBarHeight(const QImage& bar) { return bar.isNull() ? 34 : PictureSize(bar).height(); }

void DrawTitleBar(QPainter& p, const QRect& target, const QImage& bar, const QImage& icon, const QString& caption)
{
    DrawStretchedBar(p, target, bar);
    // A missing icon still keeps its place, so the caption does not move.
    const QSize iconSize = icon.isNull() ? QSize(16, 16) : PictureSize(icon);
    // Example: a 34-high bar and a 16-high icon give a margin of 9, so the icon is drawn at (9,
    // 10) and the caption starts 34 px in.
    const int margin = (target.height() - iconSize.height()) / 2;
    if (!icon.isNull())
        p.drawImage(target.topLeft() + QPoint(margin, margin + 1), icon);
    QFont font(QStringLiteral("SimSun"));
    font.setPixelSize(12);
    font.setWeight(QFont::Bold);
    p.setFont(font);
    p.setPen(ToQColor(kTitleTextColor));
    const int left = iconSize.width() + 2 * margin;
    p.drawText(target.adjusted(left, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, caption);
}

void DrawStripCaption(QPainter& p, const QRect& target, const QString& text, COLORREF color)
{
    // Empty text leaves the font and pen of the painter untouched.
    if (text.isEmpty())
        return;
    QFont font;
    font.setFamily(QStringLiteral("SimSun"));
    font.setPixelSize(12);
    font.setWeight(QFont::Normal);
    p.setFont(font);
    p.setPen(ToQColor(color));
    p.drawText(target, Qt::AlignCenter | Qt::TextSingleLine, text);
}

} // namespace qn
