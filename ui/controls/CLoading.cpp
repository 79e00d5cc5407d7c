/*
 * Implements the busy indicator. SetImage or SetStrip stores a strip and sizes the widget to one
 * frame. showEvent starts TIMER_LOADING and hideEvent kills it, and each tick advances
 * currentFrame_ and repaints. A frameCount_ of zero means there is no strip, and painting falls
 * back to a bordered white box.
 */
#include "ui/controls/CLoading.h"

#include "paper/LoadPngResource.h"
#include "platform/FixedTimers.h"
#include "platform/MessageRegistry.h"
#include "ui/controls/PictureStrip.h"

#include <QPainter>

namespace qn {

// A non-positive interval falls back to 100 ms.
CLoading::CLoading(QWidget* parent, int intervalMs)
    : QWidget(parent), intervalMs_(intervalMs > 0 ? intervalMs : 100),
      timers_(new FixedTimers([this](int) { Tick(); }, this))
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
}

CLoading::~CLoading() = default;

bool CLoading::SetImage()
{
    QImage strip;
    if (!LoadPngResource(strip, kPicture) || strip.isNull())
        return false;
    SetStrip(strip, kFrames);
    return true;
}

void CLoading::SetStrip(const QImage& strip, int frames)
{
    strip_ = strip;
    // A null strip gives zero frames. Otherwise there is at least one frame, e.g. a strip of
    // PictureSize 384 x 32 with 12 frames sizes the widget to 32 x 32.
    frameCount_ = strip.isNull() ? 0 : std::max(1, frames);
    currentFrame_ = 0;
    if (frameCount_)
        resize(PictureSize(strip_).width() / frameCount_, PictureSize(strip_).height());
    update();
}

bool CLoading::Running() const { return timers_->IsActive(TIMER_LOADING); }

void CLoading::Tick()
{
    // A tick with no strip, or on a hidden widget, changes nothing.
    if (frameCount_ == 0 || !isVisible())
        return;
    // Wraps around, e.g. frame 11 of 12 goes back to 0.
    currentFrame_ = (currentFrame_ + 1) % frameCount_;
    update();
}

void CLoading::showEvent(QShowEvent* event)
{
    timers_->Set(TIMER_LOADING, intervalMs_);
    QWidget::showEvent(event);
}

void CLoading::hideEvent(QHideEvent* event)
{
    timers_->Kill(TIMER_LOADING);
    QWidget::hideEvent(event);
}

void CLoading::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (frameCount_ == 0) {
        // Without a picture: a plain rectangle.
        p.fillRect(rect(), Qt::white);
        p.setPen(Qt::black);
        // Shrunk by one pixel, because the pen's outline reaches one pixel past the rectangle's
        // right and bottom edges.
        p.drawRect(rect().adjusted(0, 0, -1, -1));
        return;
    }
    DrawStripFrame(p, rect(), MakeColorRef(255, 255, 255), {}, strip_, frameCount_, currentFrame_);
}

} // namespace qn
