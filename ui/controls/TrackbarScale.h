#pragma once
// The arithmetic of the zoom slider: where the thumb sits for a position, what
// position a point on the track gives, and the button steps. Single-precision,
// truncation toward zero, as the slider has always computed it.
namespace qn {

struct TrackbarScale {
    float minimum = 10.0f;
    float maximum = 200.0f;
    int trackLeft = 0;
    int trackWidth = 87;
    int thumbWidth = 7;

    int TrackRight() const { return trackLeft + trackWidth; }
    // Left edge of the thumb for a position.
    int ThumbLeft(float position) const;
    // The point clamped onto the track.
    int ClampToTrack(int x) const;
    // Position for a point on the track (clamped onto it first).
    float PositionAt(int x) const;
    // One button step: 1 with Shift, else 5; kept inside the range.
    float Step(float position, bool up, bool fine) const;
    // What the change message carries: the position rounded half up.
    static int Rounded(float position);
};

} // namespace qn
