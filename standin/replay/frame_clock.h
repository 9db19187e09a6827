// The match clock of a recorded match: the time of a frame, from the
// keyframes (time, frame) by linear interpolation between the two around it
// and at 30 frames per second beyond the first and the last, counted from
// frame 0 (keyframe times start when the recording did, often before it).
#pragma once

#include <cstdint>
#include <vector>

#include "standin/replay/recorded_match.h"

namespace standin::replay {

class FrameClock {
public:
    // `keyframes` in increasing frames, as the reader gives them; none at
    // all is 30 frames per second throughout.
    explicit FrameClock(std::vector<Keyframe> keyframes);

    // Seconds from frame 0 to `frame`.
    double secondsAt(std::int32_t frame) const;

private:
    double recordingSeconds(std::int32_t frame) const;

    std::vector<Keyframe> keyframes_;
    double frameZero_ = 0;
};

}  // namespace standin::replay
