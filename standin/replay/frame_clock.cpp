// Frame numbers to match times by keyframe interpolation.
#include "standin/replay/frame_clock.h"

#include <algorithm>

namespace standin::replay {

namespace {

// The recording rate, for frames outside the keyframes.
constexpr double kFramesPerSecond = 30.0;

// Turns frame numbers into seconds. recordingSeconds() works on the keyframes' own time, and
// secondsAt() subtracts the time of frame 0, which the constructor computes once from the stored
// keyframes.
double beyond(const Keyframe& keyframe, std::int32_t frame) {
    return keyframe.seconds + (static_cast<double>(frame) - keyframe.frame) / kFramesPerSecond;
}

}  // namespace

FrameClock::FrameClock(std::vector<Keyframe> keyframes) : keyframes_(std::move(keyframes)) {
    frameZero_ = recordingSeconds(0);
}

double FrameClock::secondsAt(std::int32_t frame) const { return recordingSeconds(frame) - frameZero_; }

double FrameClock::recordingSeconds(std::int32_t frame) const {
    if (keyframes_.empty()) return frame / kFramesPerSecond;
    if (frame <= keyframes_.front().frame) return beyond(keyframes_.front(), frame);
    if (frame >= keyframes_.back().frame) return beyond(keyframes_.back(), frame);
    // The returns above leave a frame strictly between the first and last keyframes, so there is
    // one on each side of it.
    const auto after = std::upper_bound(keyframes_.begin(), keyframes_.end(), frame,
                                        [](std::int32_t f, const Keyframe& k) { return f < k.frame; });
    const Keyframe& a = *(after - 1);
    const Keyframe& b = *after;
    // With keyframes at frame 100 (4 s) and frame 200 (8 s), frame 150 has a share of 0.5 and
    // gives 6 s.
    const double share = (static_cast<double>(frame) - a.frame) / (static_cast<double>(b.frame) - a.frame);
    return a.seconds + share * (static_cast<double>(b.seconds) - a.seconds);
}

}  // namespace standin::replay
