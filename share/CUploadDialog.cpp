/*
 * Builds a fixed-size progress dialog with close, confirm and cancel buttons and a loading
 * animation, paints its title bar and status line, and moves the window while its title strip is
 * dragged. Every button click goes through OnCommand, which turns the button id into the dialog's
 * result. Mouse presses, moves and releases are all handed to titleDrag_ with the one drag
 * rectangle computed at construction.
 */
#include "share/CUploadDialog.h"

#include "paper/LoadPngResource.h"
#include "ui/controls/CButtonEx.h"
#include "ui/controls/CLoading.h"
#include "ui/controls/PictureStrip.h"

#include <QCloseEvent>
#include <QMouseEvent>
#include <QPainter>

namespace qn {

namespace {

constexpr int kClosePicture = 103;
constexpr int kConfirmPicture = 184;
constexpr int kCancelPicture = 171;
constexpr int kTitleBarPicture = 110;
constexpr int kLogoPicture = 106;
constexpr int kLoadingIntervalMs = 100;

} // namespace

CUploadDialog::CUploadDialog(QWidget* owner) : CFlatDialog(owner, kSize)
{
    // Each button gets a white background and reports its own id through clickedId, so one slot
    // serves all three.
    auto attach = [this](int id, int picture, QRect place) {
        auto* button = new CButtonEx(this, id);
        button->setGeometry(place);
        button->SetImage(picture);
        button->SetBackgroundColor(MakeColorRef(255, 255, 255));
        connect(button, &CButtonEx::clickedId, this, &CUploadDialog::OnCommand);
        return button;
    };
    // Template places (dialog units 161,7,16,14 / 84,63,45,15 / 132,63,45,15).
    close_ = attach(kCloseId, kClosePicture, QRect(242, 11, 24, 23));
    close_->SetTooltip(QString::fromUtf16(u"关闭"));
    confirm_ = attach(kConfirmId, kConfirmPicture, QRect(126, 102, 68, 24));
    cancel_ = attach(kCancelId, kCancelPicture, QRect(198, 102, 68, 24));

    loading_ = new CLoading(this, kLoadingIntervalMs);
    loading_->SetImage();
    loading_->move(178, 45);
    loading_->show();

    LoadPngResource(titleBar_, kTitleBarPicture);
    LoadPngResource(logo_, kLogoPicture);
    // The drag strip spans the full width and the title picture's height; paintEvent draws the
    // title bar with the same height, so the drawn bar and the draggable area match.
    dragRect_ = QRect(0, 0, width(), TitleBarHeight(titleBar_));
    // Placed 5 pixels from the right edge: 276 - 24 - 5 = 247, at y 4; its background is set again
    // after the move.
    close_->move(width() - close_->width() - 5, 4);
    close_->SetBackgroundColor(MakeColorRef(243, 247, 250));
}

CButtonEx* CUploadDialog::Button(int id) const
{
    switch (id) {
    case kCloseId: return close_;
    case kConfirmId: return confirm_;
    case kCancelId: return cancel_;
    default: return nullptr;
    }
}

void CUploadDialog::OnCommand(int id)
{
    // Close (1003) and cancel (2) both give kCancelled; only kConfirmId gives kFinished.
    done(id == kConfirmId ? kFinished : kCancelled);
}

void CUploadDialog::reject() { done(kCancelled); }

void CUploadDialog::closeEvent(QCloseEvent* event)
{
    event->accept();
    // The event is accepted and ended with kFinished, so a close request counts as done rather
    // than cancelled.
    done(kFinished);
}

void CUploadDialog::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    PaintFace(p);
    const int h = dragRect_.height();
    DrawTitleBar(p, QRect(0, 0, width(), h), titleBar_, logo_, QString::fromUtf16(u"分享 墨笺"));
    DrawBody(p, QRect(QPoint(24, 56), QPoint(width() - 1, 71)), QString::fromUtf16(u"正在上传图片，请稍候"));
}

void CUploadDialog::mousePressEvent(QMouseEvent* event)
{
    // Only dragRect_ is handed over, so the draggable bounds are defined in one place.
    titleDrag_.Press(*this, *event, dragRect_);
}

void CUploadDialog::mouseMoveEvent(QMouseEvent* event)
{
    titleDrag_.Move(*this, *event);
}

void CUploadDialog::mouseReleaseEvent(QMouseEvent* event)
{
    titleDrag_.Release(*event);
}

} // namespace qn
