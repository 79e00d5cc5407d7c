/*
 * Creates one QTimer per id on first Set, owned by this object as its Qt parent, and forwards
 * every timeout to the single callback. The period scale is a process-wide atomic, read again at
 * each Set, so a change only affects timers set afterwards.
 */
#include "platform/FixedTimers.h"

#include <QTimer>
#include <atomic>
#include <cmath>
#include <cstdlib>

namespace qn {
namespace {

double InitialScale()
{
    const char* env = std::getenv("QN_TIMER_SCALE");
    if (!env)
        return 1.0;
    char* end = nullptr;
    double v = std::strtod(env, &end);
    // Text that is not a number, zero, negative or infinite falls back to 1.0, while "0.5" gives
    // 0.5.
    return (end != env && v > 0 && std::isfinite(v)) ? v : 1.0;
}

std::atomic<double> g_scale{InitialScale()};

} // namespace

FixedTimers::FixedTimers(Callback callback, QObject* parent) : QObject(parent), callback_(std::move(callback)) {}

void FixedTimers::Set(int id, int periodMs)
{
    QTimer*& t = timers_[id];
    if (!t) {
        t = new QTimer(this);
        connect(t, &QTimer::timeout, this, [this, id] {
            if (callback_)
                callback_(id);
        });
    }
    // A period of 1000 ms at scale 0.5 starts at 500 ms, and negative results clamp to 0. Calling
    // start restarts a timer that is already running.
    t->start(std::max(0, static_cast<int>(std::lround(periodMs * g_scale.load()))));
}

void FixedTimers::Kill(int id)
{
    auto it = timers_.find(id);
    if (it != timers_.end())
        it->second->stop();
}

void FixedTimers::KillAll()
{
    for (auto& [id, t] : timers_)
        t->stop();
}

bool FixedTimers::IsActive(int id) const
{
    auto it = timers_.find(id);
    return it != timers_.end() && it->second->isActive();
}

void FixedTimers::SetPeriodScale(double scale) { g_scale = scale > 0 ? scale : 1.0; }
double FixedTimers::PeriodScale() { return g_scale.load(); }

} // namespace qn
