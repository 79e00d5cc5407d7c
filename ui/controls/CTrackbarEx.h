#pragma once
// Zoom slider: a minus button, a track with a thumb, a plus button. Every
// change posts WM_TRACKBAR_CHANGED (wParam: the position rounded) to the
// target port. Shift makes the buttons step by 1 instead of 5.
#include "platform/MessageRegistry.h"
#include "ui/controls/TrackbarScale.h"

#include <QImage>
#include <QWidget>
#include <cstdint>

namespace qn {

class CButtonEx;

class CTrackbarEx : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMinusId = 189;
    static constexpr int kPlusId = 187;
    static constexpr int kTrackPicture = 188;
    static constexpr int kThumbPicture = 190;

    CTrackbarEx(QWidget* parent, MessagePort* target);

    // Sets the position (kept inside 10 ... 200), moves the thumb and posts the change.
    void SetPosition(float position);
    float Position() const { return position_; }
    float Minimum() const { return scale_.minimum; }
    float Maximum() const { return scale_.maximum; }

    QRect TrackRect() const { return track_; }
    QRect ThumbRect() const { return thumb_; }
    CButtonEx* MinusButton() const { return minus_; }
    CButtonEx* PlusButton() const { return plus_; }
    // A button command, as a click delivers it; `fine` is Shift held down.
    void OnButton(int id, bool fine);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void Layout();
    void Update();
    void DragTo(int x);
    void PostChange();

    MessagePort* target_;
    CButtonEx* minus_;
    CButtonEx* plus_;
    QImage trackImage_;
    QImage thumbImage_;
    QRect track_;
    QRect thumb_;
    TrackbarScale scale_;
    float position_ = 100.0f;
    bool dragging_ = false;
};

} // namespace qn
