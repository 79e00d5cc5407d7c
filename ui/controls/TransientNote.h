#pragma once
// A short message over a window (a confirmation, why nothing happened): a
// rounded plate with one or two lines of text, near the bottom of its parent,
// gone after a few seconds or at the next Show. It never takes the mouse.
#include <QString>
#include <QTimer>
#include <QWidget>

namespace qn {

class TransientNote : public QWidget {
public:
    static constexpr int kShownMs = 2500;

    explicit TransientNote(QWidget* parent);

    // Shows `text` for `ms`; ShowSticky keeps it until Hide.
    void Show(const QString& text, int ms = kShownMs);
    void ShowSticky(const QString& text);
    void Hide();
    QString Text() const { return text_; }
    // Shown, even while its window is not on the screen.
    bool Shown() const { return !isHidden(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void Place();

    QString text_;
    QTimer timer_;
};

} // namespace qn
