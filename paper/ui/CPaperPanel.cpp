/*
 * Runs the floating panel of paper thumbnails where the user picks, imports or deletes papers held
 * by a CLetterConfig. A PaperPanelLayout sized from the paper count turns pointer positions into
 * hits: a cell index, or kCells plus a cell index for that cell's delete corner. Picks and
 * deletions reach the target port as WM_PAPER_SELECTED; an import passes through the file chooser,
 * CImportDialog and AddCustomPaper. Chooser, dialog runner, question and notice are replaceable
 * callables.
 */
#include "paper/ui/CPaperPanel.h"

#include "host/Log.h"
#include "paper/CLetterConfig.h"
#include "paper/ImportPicture.h"
#include "paper/LoadPngResource.h"
#include "paper/ui/CImportDialog.h"
#include "paper/ui/OwnerMessageBox.h"
#include "platform/FocusReturn.h"
#include "ui/controls/CButtonEx.h"
#include "ui/controls/CFileDialogEx.h"

#include <QCursor>
#include <QDir>
#include <QStandardPaths>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <algorithm>
#include <cstdio>

namespace qn {

namespace {

const QColor kBorderColor(180, 182, 184);
const QColor kNormalPen(229, 229, 229);
const QColor kHoverPen(0, 187, 255);
const QColor kSelectedPen(35, 143, 231);

enum CellStyle { kNormal, kHover, kSelected, kSelectedHover };

bool ChooseImportFile(QWidget* owner, QString& path)
{
    CFileDialogEx::Options options;
    options.filters = CPaperPanel::ImportFilters();
    // Photos are in the picture folder, not wherever the program was started.
    options.folder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (options.folder.isEmpty() || !QDir(options.folder).exists())
        options.folder = QDir::homePath();
    return CFileDialogEx::Run(owner, options, path);
}

} // namespace

std::vector<CFileDialogEx::Filter> CPaperPanel::ImportFilters()
{
    // The first entry joins every extension listed below, so all supported pictures can be shown
    // at once.
    return {
        {QStringLiteral("图片文件(*.png;*.jpg;*.jpeg;*.bmp;*.tif;*.tiff;*.webp)"),
         QStringLiteral("*.png;*.jpg;*.jpeg;*.bmp;*.tif;*.tiff;*.webp")},
        {QStringLiteral("PNG 图片(*.png)"), QStringLiteral("*.png")},
        {QStringLiteral("JPG 图片(*.jpg;*.jpeg)"), QStringLiteral("*.jpg;*.jpeg")},
        {QStringLiteral("BMP 图片(*.bmp)"), QStringLiteral("*.bmp")},
        {QStringLiteral("TIFF 图片(*.tif;*.tiff)"), QStringLiteral("*.tiff;*.tif")},
        {QStringLiteral("WebP 图片(*.webp)"), QStringLiteral("*.webp")},
    };
}

CPaperPanel::CPaperPanel(QWidget* owner, MessagePort* target, CLetterConfig* config)
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus),
      target_(target), config_(config ? *config : LetterConfig()),
      importButton_(new CButtonEx(this, kImportButtonId)), chooseFile_(ChooseImportFile),
      runDialog_([](CImportDialog& dialog) { return dialog.Run(); }), ask_(AskOwner), tell_(TellOwner)
{
    // The panel never takes activation or focus, so the window the user works in keeps the
    // keyboard.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_AlwaysShowToolTips);   // the panel is never the active window
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true);

    importButton_->SetImage(kImportButtonPicture);
    importButton_->SetBackgroundColor(MakeColorRef(255, 255, 255));
    // The panel hides before the import starts, so it is not left floating over the modal dialogs.
    connect(importButton_, &CButtonEx::clickedId, this, [this] {
        HidePanel();
        RunImport();
    });
    LoadPngResource(deleteIcon_, kDeletePicture);
    LoadPngResource(importImage_, kImportCellPicture);
    selected_ = config_.select;
    Relayout();
}

QWidget* CPaperPanel::Owner() const { return parentWidget(); }

void CPaperPanel::SetSelected(int index)
{
    selected_ = index;
    update();
}

void CPaperPanel::Relayout()
{
    // The layout depends on the paper count, so this must run after any add or delete; the panel's
    // fixed size and the button's place follow from it.
    layout_ = PaperPanelLayout(config_.PaperCount());
    const QSize button = importButton_->size();
    importButton_->move(layout_.ButtonPosition(button));
    setFixedSize(layout_.PanelSize(button));
    update();
}

int CPaperPanel::HitTest(QPoint p) const
{
    return layout_.HitTest(p, [this](int k) {
        const PaperInfo* paper = config_.Paper(k);
        return paper && paper->valid;
    });
}

QString CPaperPanel::ToolTipFor(int hit) const
{
    // Hits from kCells up are delete corners; other non-negative hits show the paper's name, or
    // the import text when no paper is at that index; a miss clears the tooltip.
    if (hit >= PaperPanelLayout::kCells)
        return QStringLiteral("删除");
    if (const PaperInfo* paper = config_.Paper(hit))
        return paper->name;
    return hit >= 0 ? QStringLiteral("导入") : QString();
}

QPoint CPaperPanel::Placement(const QRect& icon, const QRect& workArea, QSize panel)
{
    // Edges as exclusive right and bottom.
    const int iconRight = icon.x() + icon.width();
    const int iconBottom = icon.y() + icon.height();
    const int areaRight = workArea.x() + workArea.width();
    const int areaBottom = workArea.y() + workArea.height();
    // The panel is centred under the icon and kept inside the work area: an icon at x 100, 20
    // wide, has centre 110, so a 200-wide panel starts at x 10 unless the area's left or right
    // edge pushes it. It goes below the icon, or above it when the bottom would spill out.
    int x = std::max(workArea.x(), (icon.x() + iconRight) / 2 - panel.width() / 2);
    if (x + panel.width() > areaRight)
        x = areaRight - panel.width();
    int y = iconBottom;
    if (y + panel.height() > areaBottom)
        y = icon.y() - panel.height();
    return QPoint(x, y);
}

void CPaperPanel::HidePanel()
{
    hovered_ = -1;
    QToolTip::hideText();
    setToolTip({});
    hide();
}

void CPaperPanel::PostSelected()
{
    if (target_)
        target_->Post(WM_PAPER_SELECTED, selected_);
}

// ---- mouse --------------------------------------------------------------------

void CPaperPanel::mouseMoveEvent(QMouseEvent* event)
{
    const int hit = HitTest(event->position().toPoint());
    // Work is done only when the hovered target changes; the visible tip is hidden so the next one
    // shows the new text.
    if (hit == hovered_)
        return;
    hovered_ = hit;
    update();
    // The tooltip follows the hovered cell.
    QToolTip::hideText();
    setToolTip(ToolTipFor(hit));
}

void CPaperPanel::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    pressed_ = HitTest(event->position().toPoint());
    update();
}

void CPaperPanel::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    hovered_ = HitTest(event->position().toPoint());
    const int hit = hovered_;
    // A click counts only when press and release hit the same target; a press that slides to
    // another cell does nothing.
    const bool same = hit == pressed_ && hit != PaperPanelLayout::kNoHit;
    pressed_ = -1;
    update();
    if (!same)
        return;
    if (hit < PaperPanelLayout::kCells) {
        // Clicking the selected cell again posts nothing; a cell without a valid paper, such as
        // the import cell, starts an import instead of a pick.
        if (hit == selected_)
            return;
        const PaperInfo* paper = config_.Paper(hit);
        if (paper && paper->valid) {
            selected_ = hit;
            PostSelected();
        } else {
            HidePanel();
            RunImport();
        }
        return;
    }
    // The delete corner of cell k was hit; the selection is re-read from the configuration, since
    // deletion can move it, then posted and the panel resized.
    const int k = hit - PaperPanelLayout::kCells;
    config_.DeleteCustomPaper(k);
    selected_ = config_.select;
    PostSelected();
    Relayout();
}

void CPaperPanel::leaveEvent(QEvent* event)
{
    hovered_ = -1;
    update();
    // A leave also arrives when the pointer moves onto the import button, a child inside the
    // panel; only a pointer outside the frame hides the tip and posts the leave message.
    if (!frameGeometry().contains(QCursor::pos())) {
        QToolTip::hideText();
        if (target_)
            target_->Post(WM_PAPER_PANEL_LEAVE);
    }
    QWidget::leaveEvent(event);
}

// ---- import -------------------------------------------------------------------

void CPaperPanel::RunImport()
{
    FocusReturn focus;   // the dialogs take the focus; the user's application gets it back
    bool go = true;
    // With the custom papers full, the user is asked before going on; a refusal skips the file
    // chooser.
    if (config_.CustomPaperCount() >= CLetterConfig::kMaxCustomPapers) {
        go = ask_(Owner(), QStringLiteral("自选信纸最多保存 %1 张，现在已经满了。继续导入会删除最早导入的一张自选信纸，要继续吗？")
                               .arg(CLetterConfig::kMaxCustomPapers));
    }
    QString path;
    if (go && chooseFile_(Owner(), path))
        ImportFile(path);
    // The selection is posted whatever happened, even when nothing was imported.
    PostSelected();
}

bool CPaperPanel::ImportFile(const QString& path)
{
    ImportPicture picture = ImportPicture::Load(path);
    if (!picture.Ok()) {
        tell_(Owner(), picture.Message());
        return false;
    }
    const PaperInfo* current = config_.CurrentPaper();
    // The grid width comes from the current paper's picture at scale 1, or 560 when there is no
    // current paper or its size is invalid.
    const QSize paperSize = current ? current->PictureSize(1) : QSize();
    CImportDialog dialog(Owner(), std::move(picture), config_.DataFolder(), config_.layout != 0,
                         paperSize.isValid() ? paperSize.width() : 560);
    dialog.SetNotice(tell_);
    if (runDialog_(dialog) != 1)
        return false;
    const std::string& written = dialog.OutputPath();
    // A refused paper is already on disk as a PNG, so the written file is removed before the user
    // is told.
    if (!config_.AddCustomPaper(written)) {
        // Not a paper after all: the file is ours and would only be left over.
        std::remove(written.c_str());
        tell_(Owner(), QStringLiteral("新的信纸无法载入，导入没有完成。"));
        return false;
    }
    selected_ = config_.select;
    Relayout();
    return true;
}

// ---- painting -----------------------------------------------------------------

void CPaperPanel::DrawCell(QPainter& p, int k, int style) const
{
    const QRect cell = PaperPanelLayout::Cell(k);
    p.setBrush(Qt::white);
    if (style == kSelected || style == kSelectedHover) {
        // The 2-pixel pen is centred on the square's edges, spreading one pixel past them on each
        // side; a hovered selected cell also gets a 1-pixel hover outline.
        p.setPen(QPen(kSelectedPen, 2));
        p.drawRect(QRectF(cell.x(), cell.y(), 32, 32));
        if (style == kSelectedHover) {
            p.setPen(QPen(kHoverPen, 1));
            p.setBrush(Qt::NoBrush);
            p.drawRect(cell.adjusted(0, 0, -1, -1));
        }
    } else {
        p.setPen(QPen(style == kHover ? kHoverPen : kNormalPen, 1));
        p.drawRect(cell.adjusted(0, 0, -1, -1));
    }
    if (const PaperInfo* paper = config_.Paper(k)) {
        const QImage& thumbnail = paper->Thumbnail();
        if (!thumbnail.isNull())
            p.drawImage(QRect(cell.x() + 1, cell.y() + 1, 30, 30), thumbnail);
    }
}

void CPaperPanel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setPen(kBorderColor);
    p.setBrush(Qt::white);
    p.drawRect(rect().adjusted(0, 0, -1, -1));

    const int n = layout_.Papers();
    // A hover over a delete corner counts as a hover over its cell.
    const int hoveredCell = hovered_ >= PaperPanelLayout::kCells ? hovered_ - PaperPanelLayout::kCells : hovered_;
    for (int k = 0; k < n; ++k) {
        const bool selected = k == selected_;
        const bool hovered = k == hoveredCell;
        DrawCell(p, k, selected ? (hovered ? kSelectedHover : kSelected) : hovered ? kHover : kNormal);
        if (hovered && k >= PaperPanelLayout::kFirstCustom && !deleteIcon_.isNull()) {
            // The delete picture holds four frames side by side: 2 while its corner is pressed, 1
            // while hovered, 0 while only the cell is hovered; a 64-pixel-wide picture gives
            // 16-wide frames, frame 1 starting at x 16.
            const int frame = pressed_ == PaperPanelLayout::kCells + k   ? 2
                              : hovered_ == PaperPanelLayout::kCells + k ? 1
                                                                          : 0;
            const int w = PictureSize(deleteIcon_).width() / 4;
            p.drawImage(PaperPanelLayout::DeleteCorner(k), deleteIcon_,
                        PictureRect(deleteIcon_, QRect(frame * w, 0, w, PictureSize(deleteIcon_).height())));
        }
    }
    // The import cell is drawn only when the layout has one, with the hover pen while pointed at.
    if (const int k = layout_.ImportCell(); k >= 0) {
        const QRect cell = PaperPanelLayout::Cell(k);
        p.setPen(QPen(hoveredCell == k ? kHoverPen : kNormalPen, 1));
        p.setBrush(Qt::white);
        p.drawRect(cell.adjusted(0, 0, -1, -1));
        if (!importImage_.isNull())
            p.drawImage(QPoint(cell.x() + 1, cell.y() + 1), importImage_);
    }
}

} // namespace qn
