#pragma once
// Where an imported picture sits on the new paper, and how moving and zooming
// change that: the arithmetic of the import view, free of any window.
// Paper space is the 560 x 732 output; centring and zoom use a height of 730.
// The view shows paper space at half scale (coordinates shifted right by one).
#include <QRect>
#include <QSize>

namespace qn {

class ImportPlacement {
public:
    static constexpr int kPaperWidth = 560;
    static constexpr int kPaperHeight = 732;
    static constexpr int kCentreX = 280;
    static constexpr int kCentreY = 365;
    static constexpr int kMinZoom = 10;
    static constexpr int kMaxZoom = 200;

    // Zoom 100, the picture centred on the paper.
    void Reset(QSize picture);
    // Clamped to 10 ... 200; keeps the picture point under the paper centre
    // in place. false when nothing changed.
    bool SetZoom(int percent);
    // A mouse drag by (dx, dy) view pixels moves the picture twice as far on the paper.
    void Drag(int dx, int dy);
    // The zoom a wheel turn asks for: one notch per 120, 1 percent with Shift, else 5.
    int WheelZoom(int delta, bool shift) const;

    // Where the picture is drawn in the half-scale view.
    QRect ViewRect() const;
    // Where the picture is drawn on the paper when it is saved (no rounding).
    QRect OutputRect() const;

    QSize Picture() const { return picture_; }
    int Zoom() const { return zoom_; }
    QPoint Offset() const { return offset_; }
    QPoint Anchor() const { return anchor_; }

private:
    QSize picture_;
    int zoom_ = 100;
    QPoint offset_;
    QPoint anchor_;
};

} // namespace qn
