/*
 * Implements the bottom-row icon. look_ selects frame 0, 1 or 2 of a four-frame strip and is
 * driven by press, release, move and leave. disabled_ forces frame 2 and stops the click from
 * being posted. tracking_ makes OnHoverStart and OnHoverEnd fire once per hover, whichever of
 * enterEvent or mouseMoveEvent arrives first. Clicks reach the target port through PostToTarget,
 * with commandId_ as the argument.
 */
#include "ui/controls/CStateIcon.h"

#include "paper/LoadPngResource.h"
#include "platform/MessagePort.h"
#include "ui/controls/PictureStrip.h"

#include <QMouseEvent>
#include <QPainter>

namespace qn {

CStateIcon::CStateIcon(QWidget* parent, int commandId, MessagePort* target)
    : QWidget(parent), commandId_(commandId), target_(target)
{
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

bool CStateIcon::SetPicture(int resourceId)
{
    QImage image;
    if (!LoadPngResource(image, resourceId) || image.isNull())
        return false;
    sprite_ = image;
    // The strip always holds four frames, so one frame is a quarter of its width.
    resize(PictureSize(sprite_).width() / 4, PictureSize(sprite_).height());
    update();
    return true;
}

void CStateIcon::SetDisabled(bool disabled)
{
    if (disabled == disabled_)
        return;
    disabled_ = disabled;
    // Disabling also clears the badge, and enabling again does not restore it.
    if (disabled_)
        badge_ = false;
    update();
}

void CStateIcon::SetText(const QString& text)
{
    text_ = text;
    update();
}

void CStateIcon::SetTextColor(COLORREF color)
{
    textColor_ = color;
    update();
}

void CStateIcon::SetBackgroundColor(COLORREF color)
{
    backgroundColor_ = color;
    update();
}

void CStateIcon::SetBackgroundImage(const QImage& image)
{
    background_ = image;
    update();
}

void CStateIcon::SetBadgeImage(const QImage& image)
{
    badgeImage_ = image;
    update();
}

void CStateIcon::SetLook(int look)
{
    if (look == look_)
        return;
    look_ = look;
    update();
}

void CStateIcon::PostToTarget(MessageId<int> msg)
{
    // Without a target port nothing is posted.
    if (target_)
        target_->Post(msg, commandId_);
}

void CStateIcon::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // Disabled draws frame 2 whatever look_ is.
    DrawStripFrame(p, rect(), backgroundColor_, background_, sprite_, 4, disabled_ ? 2 : look_);
    DrawStripCaption(p, rect(), text_, textColor_);
    if (badge_ && !badgeImage_.isNull())
        p.drawImage(QPoint(width() - 6 - PictureSize(badgeImage_).width(), 6), badgeImage_);
}

void CStateIcon::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        SetLook(2);
}

void CStateIcon::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    SetLook(1);
    // While enabled, the click is posted on any left release, wherever the pointer is when
    // released.
    if (!disabled_)
        PostToTarget(UM_STATEICON_CLICK);
    update();
}

void CStateIcon::mouseMoveEvent(QMouseEvent* event)
{
    // A move shows pressed while the left button is held and hot otherwise. It also starts hover
    // tracking if enterEvent has not.
    SetLook((event->buttons() & Qt::LeftButton) ? 2 : 1);
    if (!tracking_) {
        OnHoverStart();
        tracking_ = true;
    }
}

void CStateIcon::enterEvent(QEnterEvent* event)
{
    if (!tracking_) {
        OnHoverStart();
        tracking_ = true;
    }
    QWidget::enterEvent(event);
}

void CStateIcon::leaveEvent(QEvent* event)
{
    // OnHoverEnd runs only for a hover that was started, so it is never called twice in a row.
    if (tracking_)
        OnHoverEnd();
    tracking_ = false;
    SetLook(0);
    QWidget::leaveEvent(event);
}

} // namespace qn
