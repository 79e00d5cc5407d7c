#pragma once
// First-run help overlay: the help picture over the window below the title
// bar, with two buttons (close and "got it") that both hide it.
#include <QImage>
#include <QWidget>

namespace qn {

class CButtonEx;

class CHelpLayer : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPicture = 162;
    static constexpr int kCloseId = 998;
    static constexpr int kOkId = 999;

    // Created hidden, sized to the help picture.
    explicit CHelpLayer(QWidget* parent);

    // Places the buttons over the picture and shows the overlay.
    void Show();

    CButtonEx* Button(int id) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    QImage picture_;
    CButtonEx* close_;
    CButtonEx* ok_;
};

} // namespace qn
