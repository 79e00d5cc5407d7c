#pragma once
// Push button drawn from a picture strip of equal frames side by side
// (normal, hover, pressed, disabled), with an optional caption and tooltip.
// It never takes the keyboard focus. Clicks arrive as clicked(id).
#include "ui/controls/ColorRef.h"

#include <QAbstractButton>
#include <QImage>

namespace qn {

class CButtonEx : public QAbstractButton {
    Q_OBJECT
public:
    explicit CButtonEx(QWidget* parent = nullptr, int id = 0);

    int Id() const { return id_; }

    // Replaces the strip with PNG resource `id` and resizes to one frame
    // without moving; false when the resource cannot be loaded.
    bool SetImage(int resourceId);
    void SetTooltip(const QString& text) { setToolTip(text); }

    void SetFrameCount(int count);
    int FrameCount() const { return frameCount_; }
    void SetTextColor(COLORREF color);
    void SetBackgroundColor(COLORREF color);
    // Picture drawn under the frame at (0, 0), at its own size.
    void SetBackgroundImage(const QImage& image);

    // 0 normal, 1 hover, 2 pressed: the frame drawn.
    int State() const { return state_; }

    QSize sizeHint() const override;

signals:
    void clickedId(int id);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

    // The common drawing, for subclasses that add to it.
    void DrawButton(QPainter& painter);
    void SetState(int state);

private:
    int id_;
    int frameCount_ = 4;
    int state_ = 0;
    QImage strip_;
    QImage background_;
    COLORREF textColor_ = 0;
    COLORREF backgroundColor_ = MakeColorRef(242, 248, 252);
};

} // namespace qn
