/*
 * Turns mouse or phone input into one pending character and hands it to the owner. Press, move and
 * release positions are doubled into ink units, timed with a nanosecond clock started at
 * construction, and fed to sampler_. ink_ redraws the stroke being drawn and, when a stroke ends,
 * the finished ink. Every release starts the commit timer and the next press stops it, so a pause
 * ends the character. On expiry Commit sends it as UM_GLYPH_COMMIT and clears it, unless a hold
 * was set; the hold stops the timer until ReleaseRefusedCharacter. Link mode ignores the mouse and
 * only takes strokes through AddStrokes.
 */
#include "letter/CStage.h"
#include "ui/controls/TransientNote.h"

#include "host/ReportWork.h"
#include "letter/InkBrush.h"
#include "paper/LoadPngResource.h"
#include "platform/MessagePort.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <cmath>

namespace qn {
namespace {

// Loads the picture again on each call; if it fails to load, the cross cursor is returned instead.
QCursor PenCursor()
{
    QImage picture;
    LoadPngResource(picture, CStage::kPenCursorResource);
    if (picture.isNull())
        return QCursor(Qt::CrossCursor);
    // The nib's tip is the bottom-left corner of the picture.
    return QCursor(QPixmap::fromImage(picture), 2, PictureSize(picture).height() - 3);
}

} // namespace

// brush_ is declared before ink_, so ink_ is built with the already bound brush; the timer
// callback sends every expiry to OnTimer.
CStage::CStage(MessagePort* owner, QWidget* parent, const InkBrush* brush)
    : QWidget(parent),
      owner_(owner),
      brush_(brush ? *brush : InkBrush::Instance()),
      ink_(brush_),
      timers_([this](int id) { OnTimer(id); }, this)
{
    setFixedSize(kSize, kSize);
    // Both attributes rely on paintEvent covering the whole client area: CanvasInk::Paint draws
    // either the grid or a full background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    clock_.start();
    LoadPngResource(full_picture_, kFullPictureResource);
    UpdateCursor();
    note_ = new TransientNote(this);
}

CStage::~CStage() = default;

void CStage::ShowNote(const QString& text) { note_->Show(text); }

void CStage::UpdateCursor()
{
    if (link_mode_ || full_)
        setCursor(Qt::ForbiddenCursor);
    else
        setCursor(PenCursor());
}

// The commit timer is stopped before Commit, so each arming gives at most one commit.
void CStage::OnTimer(int id)
{
    if (id != TIMER_CANVAS_COMMIT)
        return;
    timers_.Kill(TIMER_CANVAS_COMMIT);
    Commit();
}

void CStage::AddStrokes(const InkStrokeList& strokes)
{
    if (!link_mode_)
        return;
    // Nothing is shown for a held character; the sticky note is shown again and the commit timer
    // stays off.
    if (held_) {
        HoldRefusedCharacter();  // says again why the new strokes do not show
        return;
    }
    // No commit timer is set here: in link mode the character is committed only by an explicit
    // Commit.
    ShowPending(strokes);
    update();
    emit PendingChanged();
}

void CStage::RestorePending(const InkStrokeList& strokes)
{
    if (strokes.empty())
        return;
    ShowPending(strokes);
    // In link mode no timer is set, so the restored strokes wait for an explicit Commit.
    if (!link_mode_)
        timers_.Set(TIMER_CANVAS_COMMIT, TIMER_CANVAS_COMMIT_MS);
    update();
}

void CStage::ShowPending(const InkStrokeList& strokes)
{
    sampler_.ReplacePending(strokes);
    // Not cleared first: strokes already on the layer are drawn over themselves.
    for (const InkStroke& stroke : strokes)
        ink_.DrawFinished(stroke);
}

void CStage::HoldRefusedCharacter()
{
    // With held_ set, Commit keeps the character, and Reset is then the only other way to clear
    // it.
    held_ = true;
    timers_.Kill(TIMER_CANVAS_COMMIT);
    note_->ShowSticky(QStringLiteral("信笺已写满，这个字先留在这里：\n删除或清空后就写进信笺"));
}

void CStage::ReleaseRefusedCharacter()
{
    if (!held_)
        return;
    held_ = false;
    note_->Hide();
    // The held character is committed again after the normal pause.
    timers_.Set(TIMER_CANVAS_COMMIT, TIMER_CANVAS_COMMIT_MS);
}

void CStage::Commit()
{
    RecordEvent(StatEvent{{L"Status", L"Commit"}});
    if (owner_) {
        // Only the finished strokes are sent; a stroke still being drawn is not part of
        // PendingCharacter.
        owner_->Send(UM_GLYPH_COMMIT, sampler_.PendingCharacter());
    }
    // held_ is read after Send, so a hold set while the owner handles the message keeps the
    // character on the canvas.
    if (!held_)
        Reset();
}

bool CStage::Reset()
{
    // An empty canvas leaves any hold, note and timer as they are.
    if (!sampler_.HasPending())
        return false;
    timers_.Kill(TIMER_CANVAS_COMMIT);
    if (held_) {
        held_ = false;
        note_->Hide();
    }
    sampler_.Clear();
    ink_.Reset();
    update();
    emit PendingChanged();
    return true;
}

void CStage::SetFullMarker(bool full)
{
    if (full == full_)
        return;
    full_ = full;
    UpdateCursor();
    update();
}

void CStage::SetLinkMode(bool on)
{
    if (on == link_mode_)
        return;
    link_mode_ = on;
    // Stops a drag in progress, so its next moves and its release are ignored.
    capturing_ = false;
    UpdateCursor();
    Reset();
}

// Example: a position of (150.7, 3.2) becomes (150, 3) and then (300, 6); the 304-pixel canvas
// thus spans 608 units.
QPoint CStage::ToUnits(const QMouseEvent* event)
{
    // Client coordinates as signed 16-bit values, two units per pixel.
    const QPointF p = event->position();
    const auto x = static_cast<std::int16_t>(static_cast<int>(std::floor(p.x())));
    const auto y = static_cast<std::int16_t>(static_cast<int>(std::floor(p.y())));
    return {x * 2, y * 2};
}

void CStage::FinishStroke()
{
    // Only called right after the sampler has finished a stroke, so PendingCharacter is not empty.
    ink_.DrawFinished(sampler_.PendingCharacter().back());
    ink_.ClearCurrent();
}

void CStage::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    if (link_mode_ || full_ || event->button() != Qt::LeftButton)
        return;
    // Writing again before the pause ends keeps the same character open.
    timers_.Kill(TIMER_CANVAS_COMMIT);
    capturing_ = true;
    const QPoint at = ToUnits(event);
    if (sampler_.Press(at.x(), at.y(), Now()))
        FinishStroke(); // a release was missed; no commit timer for it
    ink_.UpdateCurrent(sampler_.CurrentStroke());
    update();
}

void CStage::mouseMoveEvent(QMouseEvent* event)
{
    event->accept();
    if (link_mode_ || full_ || !capturing_)
        return;
    const QPoint at = ToUnits(event);
    if (!sampler_.Move(at.x(), at.y(), Now()))
        return;
    ink_.UpdateCurrent(sampler_.CurrentStroke());
    update();
}

void CStage::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    // A right-button release never ends a left-button stroke.
    if (link_mode_ || event->button() != Qt::LeftButton)
        return;
    const bool wasCapturing = capturing_;
    // Cleared even when the letter is full, so moves after this release are ignored.
    capturing_ = false;
    if (full_ || !wasCapturing)
        return;
    const QPoint at = ToUnits(event);
    sampler_.Release(at.x(), at.y(), Now());
    FinishStroke();
    update();
    timers_.Set(TIMER_CANVAS_COMMIT, TIMER_CANVAS_COMMIT_MS);
    emit PendingChanged();
}

void CStage::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    ink_.Paint(painter, rect(), full_ ? &full_picture_ : nullptr);
}

} // namespace qn
