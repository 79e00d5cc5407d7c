/*
 * Implements the zoom slider. The constructor creates the minus and plus buttons, loads the track
 * and thumb pictures and calls Layout, which sizes the widget and fills scale_ with the track's
 * geometry. TrackbarScale converts between the position and the thumb's x. Button clicks go
 * through OnButton and Update, drags go through DragTo, and both paths end in PostChange posting
 * the rounded position to target_. position_ is the shared state, and thumb_ follows it.
 */
#include "ui/controls/CTrackbarEx.h"

#include "paper/LoadPngResource.h"
#include "platform/MessageRegistry.h"
#include "ui/controls/CButtonEx.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

namespace qn {

CTrackbarEx::CTrackbarEx(QWidget* parent, MessagePort* target)
    : QWidget(parent), target_(target), minus_(new CButtonEx(this, kMinusId)), plus_(new CButtonEx(this, kPlusId))
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true);
    for (CButtonEx* button : {minus_, plus_}) {
        // Each button's strip resource id is its own command id.
        button->SetImage(button->Id());
        button->SetBackgroundColor(MakeColorRef(255, 255, 255));
        connect(button, &CButtonEx::clickedId, this, [this](int id) {
            // Shift is read at click time and picks the fine step.
            OnButton(id, QApplication::queryKeyboardModifiers() & Qt::ShiftModifier);
        });
    }
    LoadPngResource(trackImage_, kTrackPicture);
    LoadPngResource(thumbImage_, kThumbPicture);
    Layout();
}

void CTrackbarEx::Layout()
{
    // Fallback sizes keep the layout usable when a picture fails to load.
    const QSize trackSize = trackImage_.isNull() ? QSize(87, 10) : PictureSize(trackImage_);
    const QSize thumbSize = thumbImage_.isNull() ? QSize(7, 18) : PictureSize(thumbImage_);
    const int h = std::max({thumbSize.height(), trackSize.height(), minus_->height(), plus_->height()});
    // With 16-wide buttons and the fallback pictures: 87 + 2 * 7 + 16 + 16 = 133.
    const int w = trackSize.width() + 2 * thumbSize.width() + minus_->width() + plus_->width();
    resize(w, h);
    minus_->move(0, (h - minus_->height()) / 2);
    plus_->move(w - plus_->width(), (h - plus_->height()) / 2);
    // The track starts one thumb width after the minus button, so the thumb can hang past either
    // end of the track without covering a button.
    track_ = QRect(minus_->width() + thumbSize.width(), (h - trackSize.height()) / 2, trackSize.width(),
                   trackSize.height());
    scale_.trackLeft = track_.left();
    scale_.trackWidth = track_.width();
    scale_.thumbWidth = thumbSize.width();
    // The thumb is centred vertically, with its left edge at the current position.
    thumb_ = QRect(scale_.ThumbLeft(position_), (h - thumbSize.height()) / 2, thumbSize.width(), thumbSize.height());
}

void CTrackbarEx::SetPosition(float position)
{
    // Out-of-range values are clamped to the scale's limits before the thumb moves.
    position_ = std::clamp(position, scale_.minimum, scale_.maximum);
    Update();
}

void CTrackbarEx::Update()
{
    const int left = scale_.ThumbLeft(position_);
    // The widget repaints only when the thumb lands on a new pixel, but the change is posted every
    // time.
    if (left != thumb_.left()) {
        thumb_.moveLeft(left);
        update();
    }
    PostChange();
}

void CTrackbarEx::PostChange()
{
    if (target_)
        target_->Post(WM_TRACKBAR_CHANGED, TrackbarScale::Rounded(position_));
}

void CTrackbarEx::OnButton(int id, bool fine)
{
    if (id != kMinusId && id != kPlusId)
        return;
    position_ = scale_.Step(position_, id == kPlusId, fine);
    Update();
}

void CTrackbarEx::DragTo(int x)
{
    x = scale_.ClampToTrack(x);
    // Centres the thumb on the clamped pointer x.
    const int left = x - scale_.thumbWidth / 2;
    // A drag that leaves the thumb on the same pixel neither updates the position nor posts.
    if (left == thumb_.left())
        return;
    thumb_.moveLeft(left);
    position_ = scale_.PositionAt(x);
    PostChange();
    update();
}

void CTrackbarEx::mousePressEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    // Presses on the gaps or on the buttons' side of the widget start no drag.
    if (event->button() == Qt::LeftButton && (track_.contains(at) || thumb_.contains(at))) {
        dragging_ = true;   // Qt keeps the mouse with us until the release
        DragTo(at.x());
    }
}

void CTrackbarEx::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    if (dragging_ && (event->buttons() & Qt::LeftButton)) {
        DragTo(at.x());
        return;
    }
    // Without a drag, the pointer only changes the cursor over the track or thumb.
    const bool overSlider = track_.contains(at) || thumb_.contains(at);
    if (overSlider)
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
}

void CTrackbarEx::mouseReleaseEvent(QMouseEvent* event)
{
    // Ends the drag, so later moves only update the cursor.
    if (event->button() == Qt::LeftButton)
        dragging_ = false;
}

void CTrackbarEx::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    if (!trackImage_.isNull())
        p.drawImage(track_.topLeft(), trackImage_);
    if (!thumbImage_.isNull())
        p.drawImage(thumb_.topLeft(), thumbImage_);
}

} // namespace qn
