/*
 * Builds the ink stamps and draws with them. Each SetColor tints the tip's alpha with the new
 * colour and scales the result to one stamp per size, from 1 up to kStampSizes pixels. It also
 * bumps the generation so that cached pictures can notice the change. Strokes are planned by
 * StrokeStamps and stamped in order onto premultiplied surfaces. Glyphs are rendered at GLYPH_CELL
 * size and scaled down to 48 pixels. The static helpers draw the canvas grid and compose the
 * letter from the paper, the cell glyphs and the logo.
 */
#include "letter/InkBrush.h"

#include "host/Log.h"
#include "letter/LetterCells.h"
#include "paper/LoadPngResource.h"

#include <QPainter>
#include <QPen>
#include <QRect>
#include <algorithm>
#include <cmath>

namespace qn {
namespace {

// A round tip with a soft edge, used only when the tip picture cannot be loaded,
// so that ink still shows.
QImage FallbackTip(int size)
{
    QImage tip(size, size, QImage::Format_ARGB32);
    const float c = (size - 1) * 0.5f;
    for (int y = 0; y < size; ++y) {
        auto* line = reinterpret_cast<QRgb*>(tip.scanLine(y));
        for (int x = 0; x < size; ++x) {
            // r is the distance from the centre in radii. With size 80, the centre is 39.5 and
            // alpha stays full up to a distance of 30 pixels.
            const float r = std::hypot(x - c, y - c) / (size * 0.5f);
            // Example: pixel (0, 39) lies 39.5 away, so r is 0.9875 and alpha is 0.05, which gives
            // 13 of 255.
            const float a = std::clamp((1.0f - r) / 0.25f, 0.0f, 1.0f);
            line[x] = qRgba(0, 0, 0, int(a * 255.0f + 0.5f));
        }
    }
    return tip;
}

QPen GridPen(QRgb colour)
{
    QPen pen{QColor(colour)};
    pen.setWidth(1);
    pen.setCapStyle(Qt::SquareCap);
    // A width-1 line drawn four pixels on and four pixels off.
    pen.setDashPattern({4.0, 4.0});
    return pen;
}

} // namespace

InkBrush& InkBrush::Instance()
{
    // Built on first use; every CStage made without a brush shares it.
    static InkBrush brush;
    return brush;
}

// The constructor loads the tip and builds the stamps, so Generation is already 1 after it.
InkBrush::InkBrush() { SetColor(0); }

void InkBrush::LoadTip()
{
    QImage loaded;
    LoadLetterPngResource(loaded, kTipResource);
    if (loaded.isNull()) {
        Log(48, kLogQuillnote, L"brush tip picture unavailable, using a round tip");
        tip_ = FallbackTip(kTipSize);
        return;
    }
    // Only the alpha counts: the colour channels are replaced by the ink colour.
    tip_ = loaded.convertToFormat(QImage::Format_ARGB32);
}

void InkBrush::SetColor(COLORREF colour)
{
    if (tip_.isNull())
        LoadTip();
    // Only the low 24 bits are kept. The generation goes up even when the colour stays the same.
    colour_ = colour & 0x00FFFFFF;
    ++generation_;

    // Tint: straight colour with the tip's alpha.
    const QColor ink = ToQColor(colour_);
    QImage tinted(tip_.size(), QImage::Format_ARGB32);
    for (int y = 0; y < tip_.height(); ++y) {
        const auto* src = reinterpret_cast<const QRgb*>(tip_.constScanLine(y));
        auto* dst = reinterpret_cast<QRgb*>(tinted.scanLine(y));
        for (int x = 0; x < tip_.width(); ++x)
            dst[x] = qRgba(ink.red(), ink.green(), ink.blue(), qAlpha(src[x]));
    }
    const QImage premultiplied = tinted.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int k = 1; k <= kStampSizes; ++k) {
        // Stamp k sits at index k - 1 and is made by smoothly scaling the whole tinted tip down to
        // k x k.
        stamps_[k - 1] = premultiplied.scaled(k, k, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                             .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
}

// Sizes outside the range are clamped: 0 gives the 1-pixel stamp, and 50 gives the largest one.
const QImage& InkBrush::Stamp(int size) const { return stamps_[std::clamp(size, 1, kStampSizes) - 1]; }

void InkBrush::DrawStamps(QPainter& painter, const std::vector<InkStamp>& stamps) const
{
    for (const InkStamp& s : stamps)
        painter.drawImage(QPoint(s.x, s.y), Stamp(s.size));
}

void InkBrush::DrawStroke(QPainter& painter, const InkStroke& stroke) const
{
    DrawStamps(painter, StrokeStamps::Plan(stroke));
}

QImage InkBrush::NewSurface(int width, int height)
{
    QImage surface(width, height, QImage::Format_ARGB32_Premultiplied);
    // A surface that cannot be allocated stays null and is not filled; callers check isNull.
    if (!surface.isNull())
        surface.fill(Qt::transparent);
    return surface;
}

QImage InkBrush::RenderFull(const InkStrokeList& strokes) const
{
    QImage full = NewSurface(GLYPH_CELL, GLYPH_CELL);
    if (full.isNull())
        return full;
    QPainter painter(&full);
    for (const InkStroke& stroke : strokes)
        DrawStroke(painter, stroke);
    return full;
}

QImage InkBrush::RenderGlyph(const InkStrokeList& strokes) const
{
    const QImage full = RenderFull(strokes);
    if (full.isNull()) {
        Log(48, kLogQuillnote, L"glyph picture could not be created");
        return {};
    }
    // The glyph is drawn at GLYPH_CELL size first, and only the finished picture is scaled down to
    // 48 x 48.
    return full.scaled(kGlyphSize, kGlyphSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

void InkBrush::PaintCanvasGrid(QPainter& painter, const QRect& client)
{
    // Integer coordinates as the grid was always drawn: right/bottom exclusive.
    const int left = client.left(), top = client.top();
    // Example: for a client of (0, 0, 304, 304), the border covers pixels 0 to 303 and the
    // midlines run at 152. The diagonals go from (8, 8) to (296, 296) and from (8, 296) to (296,
    // 8).
    const int right = client.left() + client.width(), bottom = client.top() + client.height();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(QColor(0xBF, 0xA2, 0x85), 1));
    painter.setBrush(QColor(0xFF, 0xFB, 0xF5));
    painter.drawRect(left, top, right - left - 1, bottom - top - 1);

    painter.setPen(GridPen(qRgb(0xDD, 0xC0, 0xA0)));
    const int midY = (top + bottom) / 2, midX = (left + right) / 2;
    painter.drawLine(left + 1, midY, right - 1, midY);
    painter.drawLine(midX, top + 1, midX, bottom - 1);
    painter.setPen(GridPen(qRgb(0xF2, 0xE5, 0xD6)));
    painter.drawLine(left + 8, top + 8, right - 8, bottom - 8);
    painter.drawLine(left + 8, bottom - 8, right - 8, top + 8);
    painter.restore();
}

QImage InkBrush::ComposeLetter(const QImage& paper, const LetterCells& cells, const QImage* logo)
{
    // Without a paper picture the letter still gets a fixed default size.
    const QSize size = paper.isNull() ? QSize(560, 732) : paper.size();
    QImage letter(size, QImage::Format_ARGB32_Premultiplied);
    if (letter.isNull()) {
        Log(48, kLogQuillnote, L"letter picture could not be created");
        return letter;
    }
    letter.fill(Qt::black); // a fresh screen bitmap is black under a paper with holes
    QPainter painter(&letter);
    if (!paper.isNull())
        painter.drawImage(0, 0, paper);
    // Only cells below the cursor are drawn, and a cell without a glyph is skipped.
    for (int i = 0; i < cells.Cursor(); ++i) {
        const QImage& glyph = cells.Glyph(i);
        if (glyph.isNull())
            continue;
        const CellRect r = cells.CellRectangle(i);
        painter.drawImage(QPoint(r.left, r.top), glyph);
    }
    if (logo && !logo->isNull())
        painter.drawImage(33, size.height() - 26 - logo->height(), *logo);
    return letter;
}

} // namespace qn
