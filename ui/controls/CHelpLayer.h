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

    static constexpr QSize kSize{669, 445};   // the help picture's size

    // Created hidden at the help picture's size. The picture is decoded on
    // the first Show: most starts never show the overlay.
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
    void LoadPicture();

    bool loaded_ = false;
    QImage picture_;
    CButtonEx* close_;
    CButtonEx* ok_;
};

} // namespace qn
