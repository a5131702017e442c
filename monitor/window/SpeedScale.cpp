#include "monitor/window/SpeedScale.h"

#include <algorithm>

namespace pagora {

bool ValueList::Add(int value) {
    if (mCount >= kCapacity) return false;
    mValues[mCount++] = value;
    return true;
}

int ValueList::At(int position) const {
    return position >= 0 && position < mCount ? mValues[position] : 0;
}

int ValueList::PositionOf(int value) const {
    for (int position = 0; position < mCount; ++position) {
        if (mValues[position] == value) return position;
    }
    return -1;
}

int SpeedScale::PositionOf(int hopSize) const {
    for (int position = 0; position < mCount; ++position) {
        if (mHopSizes[position] == hopSize) return position;
    }
    return -1;
}

void SpeedScale::Reset(int transformPoints) {
    mCount = 0;
    mPosition = 0;
    for (int v = transformPoints; v > 0 && mCount < kCapacity; v -= 64) mHopSizes[mCount++] = v;
}

int SpeedScale::Scroll(int code, int thumbPosition) {
    int next = mPosition;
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
            next = mCount - 1;
            break;
        default:
            break;
    }
    mPosition = std::clamp(next, 0, std::max(mCount - 1, 0));
    return mPosition;
}

}  // namespace pagora
