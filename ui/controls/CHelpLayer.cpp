/*
 * Implements the help overlay. Two three-frame CButtonEx buttons hide the widget when clicked.
 * LoadPicture loads the help picture at most once. Show resizes the overlay to the picture, places
 * the buttons, and gives each button the slice of picture beneath it as its background.
 */
#include "ui/controls/CHelpLayer.h"

#include "paper/LoadPngResource.h"
#include "ui/controls/CButtonEx.h"

#include <QMouseEvent>
#include <QPainter>

namespace qn {

CHelpLayer::CHelpLayer(QWidget* parent) : QWidget(parent)
{
    hide();
    resize(kSize);
    close_ = new CButtonEx(this, kCloseId);
    ok_ = new CButtonEx(this, kOkId);
    // The frame count is set before the image, so SetImage sizes each button to one of three
    // frames.
    for (auto [button, strip] : {std::pair{close_, 163}, std::pair{ok_, 164}}) {
        button->SetFrameCount(3);
        button->SetImage(strip);
        connect(button, &CButtonEx::clicked, this, &QWidget::hide);
    }
}

CButtonEx* CHelpLayer::Button(int id) const
{
    return id == kCloseId ? close_ : id == kOkId ? ok_ : nullptr;
}

void CHelpLayer::LoadPicture()
{
    if (loaded_)
        return;
    // Set before loading, so a failed load is not retried on every paint.
    loaded_ = true;
    LoadPngResource(picture_, kPicture);
}

void CHelpLayer::Show()
{
    LoadPicture();
    if (!picture_.isNull())
        resize(PictureSize(picture_));
    // Close sits 18 px in from the right and 20 px from the top. OK's right edge sits 119 px in
    // from the right and its bottom 239 px up from the bottom.
    close_->move(width() - close_->width() - 18, 20);
    ok_->move(width() - ok_->width() - 119, height() - ok_->height() - 239);
    // Each button's transparent pixels show the part of the help picture under it.
    for (CButtonEx* button : {close_, ok_}) {
        if (!picture_.isNull()) {
            // The slice keeps the picture's device pixel ratio, so it draws at the same logical
            // size as the overlay.
            QImage under = picture_.copy(PictureRect(picture_, button->geometry()));
            under.setDevicePixelRatio(picture_.devicePixelRatio());
            button->SetBackgroundImage(under);
        }
    }
    show();
    // Raised so it covers sibling widgets created after it.
    raise();
}

void CHelpLayer::paintEvent(QPaintEvent*)
{
    LoadPicture();   // shown by other means than Show
    QPainter p(this);
    if (!picture_.isNull())
        p.drawImage(QPoint(0, 0), picture_);
}

// Presses on the overlay are swallowed: they must not reach the window below.
void CHelpLayer::mousePressEvent(QMouseEvent* event) { event->accept(); }
void CHelpLayer::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }
void CHelpLayer::mouseDoubleClickEvent(QMouseEvent* event) { event->accept(); }

} // namespace qn
