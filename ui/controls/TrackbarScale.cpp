/*
 * Converts zoom positions to thumb pixels and track points back to positions, and steps positions
 * within the range.
 */
#include "ui/controls/TrackbarScale.h"

#include <algorithm>

namespace qn {

int TrackbarScale::ThumbLeft(float position) const
{
    // Adding 0.5 before truncating rounds to nearest. With the defaults, position 105 gives
    // 95*87/190 = 43.5, so 44, minus 3 for half the thumb: 41.
    return trackLeft + int((position - minimum) * float(trackWidth) / (maximum - minimum) + 0.5f) - thumbWidth / 2;
}

int TrackbarScale::ClampToTrack(int x) const { return std::clamp(x, trackLeft, TrackRight()); }

float TrackbarScale::PositionAt(int x) const
{
    x = ClampToTrack(x);
    return (maximum - minimum) * float(x - trackLeft) / float(TrackRight() - trackLeft) + minimum;
}

float TrackbarScale::Step(float position, bool up, bool fine) const
{
    const float step = fine ? 1.0f : 5.0f;
    return up ? std::min(maximum, position + step) : std::max(minimum, position - step);
}

int TrackbarScale::Rounded(float position) { return int(position + 0.5f); }

} // namespace qn
