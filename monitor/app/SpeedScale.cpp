/*
 * Keeps a small fixed-capacity list of integers and a scale of hop sizes with a current position.
 * Reset fills the scale and returns to its start; Scroll then moves the position by scroll-bar
 * codes and keeps it within the filled part.
 */
#include "monitor/app/SpeedScale.h"

#include <algorithm>

namespace pagora {

bool ValueList::Add(int value) {
    if (count_ >= kCapacity) return false;
    values_[count_++] = value;
    return true;
}

int ValueList::At(int position) const {
    return position >= 0 && position < count_ ? values_[position] : 0;
}

int ValueList::PositionOf(int value) const {
    for (int position = 0; position < count_; ++position) {
        if (values_[position] == value) return position;
    }
    return -1;
}

int SpeedScale::PositionOf(int hopSize) const {
    for (int position = 0; position < count_; ++position) {
        if (hopSizes_[position] == hopSize) return position;
    }
    return -1;
}

// Steps down from transformPoints by 64 while the value stays positive and there is room: 256
// gives 256, 192, 128, 64 at positions 0 to 3. Zero or less leaves the scale empty.
void SpeedScale::Reset(int transformPoints) {
    count_ = 0;
    position_ = 0;
    for (int v = transformPoints; v > 0 && count_ < kCapacity; v -= 64) hopSizes_[count_++] = v;
}

int SpeedScale::Scroll(int code, int thumbPosition) {
    int next = position_;
    switch (code) {
        case kLineLeft:
            next -= 1;
            break;
        case kLineRight:
            next += 1;
            break;
        case kPageLeft:
            next -= kPageStep;
            break;
        case kPageRight:
            next += kPageStep;
            break;
        case kThumbPosition:
        case kThumbTrack:
            next = thumbPosition;
            break;
        case kLeftEnd:
            next = 0;
            break;
        case kRightEnd:
            next = count_ - 1;
            break;
        default:
            break;
    }
    // The inner max keeps the upper bound at 0 on an empty scale, since std::clamp needs low <=
    // high.
    position_ = std::clamp(next, 0, std::max(count_ - 1, 0));
    return position_;
}

}  // namespace pagora
