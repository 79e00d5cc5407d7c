/*
 * Implements a push button drawn from a picture strip. SetImage stores the strip and sizes the
 * widget to one frame, which is the strip width divided by frameCount_. The mouse handlers move
 * state_ between 0, 1 and 2. Every setter calls update(). DrawButton turns state_ into a frame
 * index, DrawStripFrame cuts that frame from the strip, and DrawStripCaption writes the text over
 * it. The base class's clicked signal is forwarded as clickedId, carrying id_.
 */
#include "ui/controls/CButtonEx.h"

#include "paper/LoadPngResource.h"
#include "ui/controls/PictureStrip.h"

#include <QMouseEvent>
#include <QPainter>

namespace qn {

CButtonEx::CButtonEx(QWidget* parent, int id) : QAbstractButton(parent), id_(id)
{
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    connect(this, &QAbstractButton::clicked, this, [this] { emit clickedId(id_); });
}

bool CButtonEx::SetImage(int resourceId)
{
    QImage image;
    if (!LoadPngResource(image, resourceId) || image.isNull())
        return false;
    strip_ = image;
    resize(sizeHint());
    update();
    return true;
}

void CButtonEx::SetFrameCount(int count)
{
    // A count of zero or less becomes 1, so sizeHint never divides by zero.
    frameCount_ = count > 0 ? count : 1;
    if (!strip_.isNull())
        resize(sizeHint());
    update();
}

void CButtonEx::SetTextColor(COLORREF color)
{
    textColor_ = color;
    update();
}

void CButtonEx::SetBackgroundColor(COLORREF color)
{
    backgroundColor_ = color;
    update();
}

void CButtonEx::SetBackgroundImage(const QImage& image)
{
    background_ = image;
    update();
}

QSize CButtonEx::sizeHint() const
{
    if (strip_.isNull())
        return QSize(16, 16);
    // One frame of the strip, e.g. a 64 x 16 strip with four frames gives 16 x 16.
    return QSize(PictureSize(strip_).width() / frameCount_, PictureSize(strip_).height());
}

void CButtonEx::SetState(int state)
{
    if (state == state_)
        return;
    state_ = state;
    update();
}

void CButtonEx::DrawButton(QPainter& p)
{
    // A disabled button shows the strip's last frame when it has a disabled look.
    const int frame = !isEnabled() && frameCount_ >= 4 ? 3 : state_;
    // DrawStripFrame clamps the index to the frames available, so state 2 on a two-frame strip
    // draws frame 1.
    DrawStripFrame(p, rect(), backgroundColor_, background_, strip_, frameCount_, frame);
    DrawStripCaption(p, rect(), text(), textColor_);
}

void CButtonEx::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    DrawButton(p);
}

void CButtonEx::mouseMoveEvent(QMouseEvent* event)
{
    // While pressed the button keeps the mouse; off the button it shows normal.
    if (!rect().contains(event->position().toPoint()))
        SetState(0);
    else
        SetState((event->buttons() & Qt::LeftButton) ? 2 : 1);
    // The base handler still runs, so QAbstractButton keeps its own pressed tracking and emits
    // clicked on release.
    QAbstractButton::mouseMoveEvent(event);
}

void CButtonEx::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        SetState(2);
    QAbstractButton::mousePressEvent(event);
}

void CButtonEx::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        SetState(rect().contains(event->position().toPoint()) ? 1 : 0);
    QAbstractButton::mouseReleaseEvent(event);
}

void CButtonEx::mouseDoubleClickEvent(QMouseEvent* event)
{
    // A double click is a second press.
    mousePressEvent(event);
}

void CButtonEx::leaveEvent(QEvent* event)
{
    // Leaving always drops to normal, even when the mouse moved out too fast for a move event to
    // see it.
    SetState(0);
    QAbstractButton::leaveEvent(event);
}

void CButtonEx::changeEvent(QEvent* event)
{
    // Enabling or disabling changes the frame DrawButton picks, so the button repaints.
    if (event->type() == QEvent::EnabledChange)
        update();
    QAbstractButton::changeEvent(event);
}

} // namespace qn
