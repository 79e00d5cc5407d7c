#include "letter/StrokeStamps.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace qn {
namespace {

// Movement along one axis relative to the start point's own coordinate.
// 0/0 (no movement at coordinate 0) counts as no movement.
float AxisRatio(std::int64_t delta, std::int32_t origin)
{
    const float moved = std::fabs(static_cast<float>(delta));
    if (moved == 0.0f)
        return 0.0f;
    return moved / static_cast<float>(origin); // +inf at origin 0: the clamp takes it
}

// A stamp of `size` at `corner` touches [0, GLYPH_CELL) on this axis.
bool Touches(std::int64_t corner, int size) { return corner + size > 0 && corner < GLYPH_CELL; }

// Real-valued j interval where c * j - v + base may touch the square, widened
// for the rounding of the single-precision product at large j.
void VisibleRange(float c, float v, std::int64_t base, int size, double jFrom, double jTo, double& lo, double& hi)
{
    const double low = -double(size) - 2.0 - double(base) + v;
    const double high = double(GLYPH_CELL) + 2.0 - double(base) + v;
    if (c == 0.0f) {
        if (!(low < 0.0 && 0.0 < high)) {
            lo = 1.0;
            hi = 0.0; // empty
        }
        return;
    }
    double a = low / c, b = high / c;
    if (a > b)
        std::swap(a, b);
    const double slack = (std::max(std::fabs(jFrom), std::fabs(jTo)) * std::fabs(double(c)) * 1e-6 + 4.0) / std::fabs(double(c));
    lo = std::max(lo, a - slack);
    hi = std::min(hi, b + slack);
}

} // namespace

std::vector<InkStamp> StrokeStamps::Plan(const InkStroke& stroke)
{
    std::vector<InkStamp> out;
    StrokeStamps planner;
    planner.Extend(stroke, out);
    return out;
}

void StrokeStamps::Reset()
{
    size_ = kStartSize;
    planned_ = 0;
}

void StrokeStamps::Extend(const InkStroke& stroke, std::vector<InkStamp>& out)
{
    if (stroke.size() < planned_)
        Reset(); // not the stroke planned so far: start over
    if (stroke.size() < 2)
        return;
    if (planned_ == 0)
        planned_ = 1;
    for (; planned_ < stroke.size(); ++planned_)
        PlanSegment(stroke[planned_ - 1], stroke[planned_], out);
}

void StrokeStamps::PlanSegment(const InkPoint& a, const InkPoint& b, std::vector<InkStamp>& out)
{
    const std::int64_t dx = std::int64_t(b.x) - a.x;
    const std::int64_t dy = std::int64_t(b.y) - a.y;

    float h = (AxisRatio(dx, a.x) + AxisRatio(dy, a.y)) * 0.5f;
    if (h > 0.5f)
        h = 0.5f;
    if (h < 0.05f)
        h = 0.05f;
    const float s = static_cast<float>(std::clamp(a.t, 1, 5));
    const float target = ((8.0f * s + 60.0f) / 100.0f) * ((1.0f - h) * 36.0f);
    float u = size_;
    float v = target * 0.5f;

    const double length = std::sqrt(double(dx) * double(dx) + double(dy) * double(dy));
    const std::int64_t steps = std::max<std::int64_t>(std::int64_t(length + 0.5), 1);
    float sine = 0.0f, cosine = 0.0f;
    if (length > 0.0) {
        sine = static_cast<float>(dx) / static_cast<float>(length);
        cosine = static_cast<float>(dy) / static_cast<float>(length);
    }
    const bool grow = u <= target;

    // The size moves towards the target until it reaches or passes it; from
    // then on every stamp of the segment has the same size.
    std::int64_t j = 0;
    bool settled = false;
    auto emit = [&](std::int64_t jj) {
        const std::int64_t x = std::int64_t(sine * float(jj) - v) + a.x;
        const std::int64_t y = std::int64_t(cosine * float(jj) - v) + a.y;
        const int e = std::clamp(int(u + 0.5f), 1, kMaxStampSize);
        if (Touches(x, e) && Touches(y, e))
            out.push_back({int(x), int(y), e});
    };
    for (; j < steps && !settled; ++j) {
        if (!grow && u > target) {
            u -= kSizeStep;
            v = u * 0.5f;
        } else if (grow && target > u) {
            u += kSizeStep;
            v = u * 0.5f;
        } else {
            settled = true;
        }
        emit(j);
    }
    if (j < steps) {
        // Constant size from here: visit only the stamps that may touch the square.
        const int e = std::clamp(int(u + 0.5f), 1, kMaxStampSize);
        double lo = double(j), hi = double(steps - 1);
        VisibleRange(sine, v, a.x, e, lo, hi, lo, hi);
        VisibleRange(cosine, v, a.y, e, double(j), double(steps - 1), lo, hi);
        if (lo <= hi) {
            const std::int64_t first = std::max<std::int64_t>(j, std::int64_t(std::floor(lo)));
            const std::int64_t last = std::min<std::int64_t>(steps - 1, std::int64_t(std::ceil(hi)));
            for (std::int64_t jj = first; jj <= last; ++jj)
                emit(jj);
        }
    }
    size_ = u;
}

} // namespace qn
