#pragma once
// The import view: the chosen picture on a half-size paper, moved with the
// mouse (open and closed hand), zoomed with the wheel (5 percent a notch,
// 1 with Shift), with the character grid of either layout drawn over it.
// It paints from a copy scaled for the current zoom, made once per zoom.
#include "letter/LetterCells.h"
#include "paper/ImportPicture.h"
#include "paper/ImportPlacement.h"

#include <QCursor>
#include <QImage>
#include <QWidget>
#include <array>
#include <string>

namespace qn {

class CImportStage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 280;
    static constexpr int kHeight = 365;
    static constexpr int kOpenHandCursor = 168;
    static constexpr int kClosedHandCursor = 167;

    // `paperWidth`: width of the current paper's picture, for the vertical grid.
    CImportStage(QWidget* parent, int paperWidth = 560);

    // The picture to place, and the file the paper will be written to.
    void SetPicture(ImportPicture picture, std::string outputPath);
    // Zoom 100, centred.
    void Reload();
    // Clamped to 10 ... 200, anchored on the paper centre.
    void SetZoom(int percent);
    // Renders the 560 x 732 paper and writes it to the output path.
    bool Save();
    void ShowVerticalGrid(bool vertical);
    bool VerticalGrid() const { return vertical_; }

    const ImportPlacement& Placement() const { return placement_; }
    const ImportPicture& Picture() const { return picture_; }
    const std::string& OutputPath() const { return outputPath_; }
    // Paper-space cell rectangles of both layouts.
    const std::array<CellRect, LetterCells::kCells>& Cells(bool vertical) const
    {
        return vertical ? verticalCells_ : horizontalCells_;
    }

signals:
    // The wheel changed the zoom (the slider follows).
    void zoomedByWheel(int percent);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    const QImage& ViewCopy();

    ImportPicture picture_;
    ImportPlacement placement_;
    std::string outputPath_;
    std::array<CellRect, LetterCells::kCells> horizontalCells_{};
    std::array<CellRect, LetterCells::kCells> verticalCells_{};
    bool vertical_ = false;
    bool dragging_ = false;
    QPoint last_;
    QImage viewCopy_;
    QSize viewCopyFor_;
    QCursor openHand_;
    QCursor closedHand_;
};

} // namespace qn
