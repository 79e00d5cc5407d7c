#pragma once
// Busy indicator: a strip of equal frames played in a loop. The frames
// advance only while the indicator is shown, so a hidden one costs nothing.
#include <QImage>
#include <QWidget>

namespace qn {

class FixedTimers;

class CLoading : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPicture = 151;     // twelve 32 x 32 frames
    static constexpr int kFrames = 12;

    // `intervalMs` is the time each frame stays up.
    explicit CLoading(QWidget* parent, int intervalMs = 100);
    ~CLoading() override;

    // Loads the spinner strip and resizes to one frame; false when it cannot be loaded.
    bool SetImage();
    // Any strip of `frames` equal frames (tests, other spinners).
    void SetStrip(const QImage& strip, int frames);

    int FrameCount() const { return frameCount_; }
    int CurrentFrame() const { return currentFrame_; }
    bool Running() const;
    // One timer tick, as the timer delivers it.
    void Tick();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int frameCount_ = 0;
    int currentFrame_ = 0;
    int intervalMs_;
    QImage strip_;
    FixedTimers* timers_;
};

} // namespace qn
