#pragma once
// The share menu: a small pop-up above the share icon listing the share
// targets, drawn with per-pixel alpha over a nine-part frame (picture 180).
// It never takes activation. It tells its owner when the mouse left it
// (UM_SHARE_MENU_LEFT) and which entry was clicked (UM_SHARE_MENU_PICK);
// either way it has hidden itself first.
#include "ui/controls/ColorRef.h"

#include <QFont>
#include <QImage>
#include <QRect>
#include <QString>
#include <QWidget>
#include <vector>

namespace qn {

class MessagePort;

class CShareMenu : public QWidget {
    Q_OBJECT
public:
    struct Item {
        int id = 0;
        QString text;
        QImage icon;
        QPoint iconPos;
        QPoint textPos;
        QSize textSize;
        QRect row;   // left, top, right, bottom inclusive of left/top, exclusive of right/bottom
    };

    static constexpr int kFramePicture = 180;
    static constexpr int kRowHeight = 24;
    static constexpr COLORREF kHoverColor = MakeColorRef(208, 234, 255);
    static constexpr COLORREF kTextColor = MakeColorRef(77, 77, 77);

    // `owner` is the preview; `notify` its port.
    CShareMenu(QWidget* owner, MessagePort* notify);

    const std::vector<Item>& Items() const { return items_; }
    int Hovered() const { return hovered_; }
    int Pressed() const { return pressed_; }
    // The first row containing the point (client coordinates); -1 for none.
    int HitTest(QPoint point) const;
    // The menu's picture as it is painted on the screen.
    QImage Render() const;
    // Draws `frame` over `target` as a nine-slice whose corners are a third of
    // the frame each way (unstretched when the sizes match).
    static void DrawFrame(QPainter& painter, const QImage& frame, const QRect& target);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void Paint(QPainter& painter) const;
    void BuildItems();
    void Layout();
    void Reset();

    MessagePort* notify_;
    QImage frame_;
    QFont font_;
    std::vector<Item> items_;
    int hovered_ = -1;
    int pressed_ = -1;
    bool tracking_ = false;
};

} // namespace qn
