#include "letter/GlyphSampler.h"

#include <cstdlib>
#include <limits>

namespace qn {

std::int32_t GlyphSampler::ElapsedHundredths(std::int64_t fromNs, std::int64_t toNs)
{
    // Single precision, as the ink's width rules were tuned with it.
    const float t = float(toNs - fromNs) / 1e9f * 100.0f + 0.5f;
    if (!(t < float(std::numeric_limits<std::int32_t>::max())))
        return std::numeric_limits<std::int32_t>::max(); // a pause of months
    return t < 0.0f ? 0 : std::int32_t(t);
}

bool GlyphSampler::Press(int x, int y, std::int64_t nowNs)
{
    const bool missedRelease = !current_.empty();
    if (missedRelease)
        FinishCurrent();
    last_ns_ = nowNs;
    last_x_ = x;
    last_y_ = y;
    // Two points, so that a click without movement still makes a dot.
    current_.push_back({x, y, 1});
    current_.push_back({x, y, 1});
    return missedRelease;
}

bool GlyphSampler::Move(int x, int y, std::int64_t nowNs)
{
    if (std::abs(x - last_x_) <= kThreshold && std::abs(y - last_y_) <= kThreshold)
        return false;
    current_.push_back({x, y, ElapsedHundredths(last_ns_, nowNs)});
    last_x_ = x;
    last_y_ = y;
    last_ns_ = nowNs;
    return true;
}

void GlyphSampler::Release(int x, int y, std::int64_t nowNs)
{
    // No threshold here, and the time of the last sample stays.
    if (x != last_x_ || y != last_y_)
        current_.push_back({x, y, ElapsedHundredths(last_ns_, nowNs)});
    FinishCurrent();
}

void GlyphSampler::FinishCurrent()
{
    pending_.push_back(std::move(current_));
    current_.clear();
}

bool GlyphSampler::Clear()
{
    if (!HasPending())
        return false;
    pending_.clear();
    current_.clear();
    return true;
}

} // namespace qn
