#pragma once
// The writing canvas: one character at a time, written with the mouse or shown
// as it arrives from the phone, committed to the main window when finished.
// Sampling lives in GlyphSampler and the pictures in CanvasInk; this window
// only routes mouse, timer and paint events to them.
#include "letter/CanvasInk.h"
#include "letter/GlyphSampler.h"
#include "letter/InkStroke.h"
#include "letter/LetterEditor.h"
#include "platform/FixedTimers.h"
#include "platform/MessageRegistry.h"

#include <QElapsedTimer>
#include <QImage>
#include <QWidget>
#include <cstdint>

namespace qn {

class InkBrush;
class TransientNote;

class CStage : public QWidget, public LetterEditor::Canvas {
    Q_OBJECT
public:
    static constexpr int kSize = 304;
    static constexpr int kFullPictureResource = 153;
    static constexpr int kPenCursorResource = 152;

    // `owner` receives UM_GLYPH_COMMIT; `brush` defaults to the process-wide one.
    explicit CStage(MessagePort* owner, QWidget* parent = nullptr, const InkBrush* brush = nullptr);
    ~CStage() override;

    // Phone input (ignored unless link mode is on): the pending character
    // becomes these strokes, drawn over whatever ink is on the canvas.
    void AddStrokes(const InkStrokeList& strokes);
    // Records the usage event, hands the pending character to the owner and resets.
    void Commit();
    // Drops the pending input; false (and nothing changes) when there was none.
    bool Reset();
    // The character that was on the canvas when the program last ended. In
    // mouse mode it is committed after the usual pause unless writing goes on.
    void RestorePending(const InkStrokeList& strokes);

    // A short message over the canvas (why nothing happened).
    void ShowNote(const QString& text);
    // Copy-and-send of a letter without a character pastes nothing and says so.
    void ShowEmptyLetterNote() { ShowNote(QStringLiteral("信笺上还没有字，没有粘贴")); }
    const TransientNote& Note() const { return *note_; }

    void SetFullMarker(bool full) override;
    bool FullMarker() const override { return full_; }
    bool DropPendingCharacter() override { return Reset(); }
    void SayLetterEmpty() override { ShowEmptyLetterNote(); }
    void HoldRefusedCharacter() override;
    bool HoldsRefusedCharacter() const override { return held_; }
    void ReleaseRefusedCharacter() override;
    // Cloud input: mouse input is swallowed, phone strokes are accepted. A change resets.
    void SetLinkMode(bool on);
    bool LinkMode() const { return link_mode_; }

    bool HasPending() const { return sampler_.HasPending(); }
    const InkStrokeList& PendingCharacter() const { return sampler_.PendingCharacter(); }
    const InkStroke& CurrentStroke() const { return sampler_.CurrentStroke(); }
    bool CommitTimerActive() const { return timers_.IsActive(TIMER_CANVAS_COMMIT); }
    const CanvasInk& Ink() const { return ink_; }

signals:
    // The pending character changed (a stroke finished, phone strokes, reset).
    void PendingChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void OnTimer(int id);
    void UpdateCursor();
    void FinishStroke();
    // The character to be committed next, drawn onto the ink layer.
    void ShowPending(const InkStrokeList& strokes);
    std::int64_t Now() const { return clock_.nsecsElapsed(); }
    static QPoint ToUnits(const QMouseEvent* event);

    MessagePort* owner_;
    const InkBrush& brush_;
    GlyphSampler sampler_;
    CanvasInk ink_;
    FixedTimers timers_;
    QElapsedTimer clock_;
    QImage full_picture_;
    bool full_ = false;
    bool link_mode_ = false;
    bool capturing_ = false;
    TransientNote* note_ = nullptr;
    bool held_ = false;  // the pending character was refused by the full letter
};

} // namespace qn
