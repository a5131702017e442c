#pragma once
// The capture's settings: what the worker is built with and what the start fixes.

namespace pagora {

// One set of capture settings.
struct CaptureSettings {
    int sampleRate;
    int bitsPerSample;
    int transformPoints;
    int hopSize;
};
// What the capture worker is built with, before start-up fixes its settings.
inline constexpr CaptureSettings kInitialCaptureSettings{11025, 16, 1024, 512};
// What start-up fixes: 44100 / 1472 = 29 transforms per second.
inline constexpr CaptureSettings kStartupCaptureSettings{44100, 8, 2048, 1472};

}  // namespace pagora
