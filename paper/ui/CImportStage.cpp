/*
 * Shows the picture under an ImportPlacement that holds its zoom and offset; drags and wheel turns
 * change the placement and repaint, and Save renders the same placement to the output file.
 * Painting scales the picture into the placement's view rectangle through a cached copy, then
 * draws the chosen layout's cell grid over it. Save returns false until SetPicture has given a
 * loaded picture and a non-empty output path.
 */
#include "paper/ui/CImportStage.h"

#include "paper/CustomPaperFile.h"
#include "paper/LoadPngResource.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

namespace qn {

namespace {

// The hotspot is the picture's centre; when the PNG resource cannot be loaded the stock Qt hand
// shape is used.
QCursor HandCursor(int picture, Qt::CursorShape fallback)
{
    QImage image;
    if (!LoadPngResource(image, picture) || image.isNull())
        return QCursor(fallback);
    return QCursor(QPixmap::fromImage(image), PictureSize(image).width() / 2, PictureSize(image).height() / 2);
}

constexpr QColor kGridColor{217, 217, 217};

} // namespace

CImportStage::CImportStage(QWidget* parent, int paperWidth)
    : QWidget(parent), openHand_(HandCursor(kOpenHandCursor, Qt::OpenHandCursor)),
      closedHand_(HandCursor(kClosedHandCursor, Qt::ClosedHandCursor))
{
    setFixedSize(kWidth, kHeight);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
    setCursor(openHand_);
    LetterCells cells;
    // The grid is built once, falling back to ImportPlacement's paper width for zero or negative
    // input, and copied into both arrays so painting never rebuilds it.
    cells.BuildTables(paperWidth > 0 ? paperWidth : ImportPlacement::kPaperWidth);
    for (int i = 0; i < LetterCells::kCells; ++i) {
        horizontalCells_[size_t(i)] = cells.HorizontalCell(i);
        verticalCells_[size_t(i)] = cells.VerticalCell(i);
    }
}

void CImportStage::SetPicture(ImportPicture picture, std::string outputPath)
{
    picture_ = std::move(picture);
    outputPath_ = std::move(outputPath);
    Reload();
}

void CImportStage::Reload()
{
    placement_.Reset(picture_.Ok() ? picture_.Size() : QSize());
    update();
}

void CImportStage::SetZoom(int percent)
{
    if (placement_.SetZoom(percent))
        update();
}

void CImportStage::ShowVerticalGrid(bool vertical)
{
    if (vertical == vertical_)
        return;
    vertical_ = vertical;
    update();
}

bool CImportStage::Save()
{
    if (!picture_.Ok() || outputPath_.empty())
        return false;
    return WritePngFile(RenderCustomPaper(picture_, placement_), outputPath_);
}

const QImage& CImportStage::ViewCopy()
{
    // Never more pixels than the working copy has, nor than the view shows.
    const QSize wanted = placement_.ViewRect().size().boundedTo(picture_.Working().size()).expandedTo(QSize(1, 1));
    // The copy is remade only when the wanted size changes: with an 800 x 600 working copy, a 400
    // x 300 view gives a 400 x 300 copy, while a 1000 x 750 view is capped at 800 x 600 and
    // stretched in paintEvent.
    if (wanted != viewCopyFor_) {
        viewCopyFor_ = wanted;
        viewCopy_ = picture_.Working().size() == wanted
                        ? picture_.Working()
                        : picture_.Working().scaled(wanted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    return viewCopy_;
}

void CImportStage::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    const QRect target = placement_.ViewRect();
    if (picture_.Ok() && !target.isEmpty()) {
        const QImage& copy = ViewCopy();
        if (copy.size() != target.size())
            p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(target, copy);
        p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    }
    p.setPen(QPen(kGridColor, 1));
    p.setBrush(Qt::NoBrush);
    for (const CellRect& c : Cells(vertical_)) {
        // Cells are in paper space and the view shows the paper at half size, so each coordinate
        // is halved: a left edge of 100 is drawn at 50.
        const QPoint corners[4] = {{c.left >> 1, c.top >> 1}, {c.right >> 1, c.top >> 1},
                                   {c.right >> 1, c.bottom >> 1}, {c.left >> 1, c.bottom >> 1}};
        p.drawPolygon(corners, 4);
    }
}

void CImportStage::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    dragging_ = true;   // Qt keeps the mouse with the view until the release
    setCursor(closedHand_);
    last_ = event->position().toPoint();
}

void CImportStage::mouseMoveEvent(QMouseEvent* event)
{
    if (!dragging_ || !(event->buttons() & Qt::LeftButton))
        return;
    const QPoint at = event->position().toPoint();
    // Each move drags by the distance since the previous event, so last_ is updated after every
    // step.
    placement_.Drag(at.x() - last_.x(), at.y() - last_.y());
    last_ = at;
    update();
}

void CImportStage::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    dragging_ = false;
    last_ = QPoint(0, 0);
    setCursor(openHand_);
}

void CImportStage::wheelEvent(QWheelEvent* event)
{
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    // Qt turns Shift+wheel into a horizontal turn on some platforms.
    const int delta = event->angleDelta().y() != 0 ? event->angleDelta().y() : event->angleDelta().x();
    // The slider is told the placement's zoom after clamping, not the requested percent, and the
    // signal is sent even when the zoom did not change.
    SetZoom(placement_.WheelZoom(delta, shift));
    emit zoomedByWheel(placement_.Zoom());
    event->accept();
}

} // namespace qn
