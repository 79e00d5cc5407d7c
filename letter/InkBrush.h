#pragma once
// The brush ink: the brush tip tinted with the ink colour and prepared at the
// 36 stamp sizes, and the drawing of strokes, glyph pictures and the letter.
// Every ink surface is QImage::Format_ARGB32_Premultiplied.
#include "letter/InkStroke.h"
#include "letter/StrokeStamps.h"
#include "ui/controls/ColorRef.h"

#include <QImage>
#include <array>
#include <cstdint>
#include <vector>

class QPainter;
class QRect;

namespace qn {

class LetterCells;

class InkBrush {
public:
    static constexpr int kTipResource = 121;
    static constexpr int kTipSize = 80;
    static constexpr int kStampSizes = StrokeStamps::kMaxStampSize;
    static constexpr int kGlyphSize = 48;
    static constexpr int kLogoResource = 159;

    // The process-wide brush (ink colour 0, black, until SetColor).
    static InkBrush& Instance();

    InkBrush();
    InkBrush(const InkBrush&) = delete;
    InkBrush& operator=(const InkBrush&) = delete;

    // Re-tints the tip and prepares the 36 stamps in the new colour.
    void SetColor(COLORREF colour);
    COLORREF Color() const { return colour_; }
    // Changes with every SetColor, so that cached ink can tell it is stale.
    unsigned Generation() const { return generation_; }

    // Stamp of `size` x `size` pixels (1..36), premultiplied.
    const QImage& Stamp(int size) const;

    // Puts planned stamps onto a surface, unscaled, source-over, in order.
    // The painter must have no transformation (coordinates are pixels).
    void DrawStamps(QPainter& painter, const std::vector<InkStamp>& stamps) const;
    // Stamps one stroke in GLYPH_CELL units onto the painter's surface.
    void DrawStroke(QPainter& painter, const InkStroke& stroke) const;

    // A character at full size: transparent GLYPH_CELL x GLYPH_CELL picture.
    QImage RenderFull(const InkStrokeList& strokes) const;
    // The 48 x 48 glyph picture of a letter cell (null when a picture cannot be made).
    QImage RenderGlyph(const InkStrokeList& strokes) const;

    // Grid of the writing canvas over `client`.
    static void PaintCanvasGrid(QPainter& painter, const QRect& client);

    // The finished letter at the paper picture's size: the paper, every glyph
    // below the cursor in its cell, and the logo at (33, H - 26 - logo height)
    // when `logo` is given. Opaque, premultiplied.
    static QImage ComposeLetter(const QImage& paper, const LetterCells& cells, const QImage* logo);

    // An empty surface for ink: transparent, premultiplied.
    static QImage NewSurface(int width, int height);

private:
    void LoadTip();

    QImage tip_; // alpha of the brush tip, straight
    std::array<QImage, kStampSizes> stamps_;
    COLORREF colour_ = 0;
    unsigned generation_ = 0;
};

} // namespace qn
