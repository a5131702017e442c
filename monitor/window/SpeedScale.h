#pragma once
// The capture settings' list widgets without their widgets: the values behind a drop-down list
// and the hop sizes behind the speed scroll bar.

#include <array>

namespace pagora {

// Values of a drop-down list, in list order (at most 32).
class ValueList {
public:
    static constexpr int kCapacity = 32;
    // False when full.
    bool Add(int value);
    int Count() const { return mCount; }
    // Value at a list position; 0 for a position that holds none.
    int At(int position) const;
    // First position holding the value; -1 when none does.
    int PositionOf(int value) const;

private:
    std::array<int, kCapacity> mValues{};
    int mCount = 0;
};

// Scroll codes of the speed scale.
enum ScrollCode {
    kLineLeft = 0,
    kLineRight = 1,
    kPageLeft = 2,
    kPageRight = 3,
    kThumbPosition = 4,
    kThumbTrack = 5,
    kLeftEnd = 6,
    kRightEnd = 7,
    kEndScroll = 8,
};

class SpeedScale {
public:
    static constexpr int kCapacity = 32;
    static constexpr int kPageStep = 1;

    // Hop sizes transformPoints, transformPoints - 64, ... down to 64 (at most 32); position 0.
    void Reset(int transformPoints);
    // New position for a scroll code, kept within the list. Returns the position.
    int Scroll(int code, int thumbPosition);

    // Position of a hop size in the list; -1 when the list does not hold it.
    int PositionOf(int hopSize) const;

    int Position() const { return mPosition; }
    int Count() const { return mCount; }
    int HopSize() const { return mCount > 0 ? mHopSizes[mPosition] : 0; }

private:
    std::array<int, kCapacity> mHopSizes{};
    int mCount = 0;
    int mPosition = 0;
};

}  // namespace pagora
