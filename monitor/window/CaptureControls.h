#pragma once
// The capture controls of the main window: which formats the sound card offers, the on/off
// button with the status picture, the sample width, rate, transform size and speed. Each
// control has one slot; every change is handed to the capture worker.

#include <QObject>
#include <cstdint>
#include <functional>

#include "monitor/engine/CaptureSettings.h"
#include "monitor/window/SpeedScale.h"

namespace pagora {

class AudioBackend;
class CaptureWorker;
struct MainControls;

class CaptureControls final : public QObject {
    Q_OBJECT
public:
    // postQuit ends the message loop with its code (a capture that cannot be reconfigured).
    CaptureControls(const MainControls& controls, CaptureWorker& worker, AudioBackend& backend,
                    std::function<void(int)> postQuit);

    // The sound card's capture formats (CaptureFormatBits). Throws SoundCardError when the
    // card is missing or tells nothing.
    std::uint32_t ProbeFormats();
    // Shows the alarm function on and offers the card's widths, rates and transform sizes.
    void OfferFormats(std::uint32_t formats);
    // Rate, width and transform size now; alarm function and hop size once the loop runs.
    void ApplyStartupSettings(const CaptureSettings& settings);
    // A capture-state report from the worker, on the window thread.
    void ShowCaptureState(bool running);

    bool Inactive() const { return mInactive; }
    int BitsPerSample() const { return mBitsPerSample; }
    int SampleRate() const { return mSampleRate; }
    int TransformPoints() const { return mTransformPoints; }
    int HopSize() const { return mHopSize; }
    const SpeedScale& Speed() const { return mSpeed; }
    // What the status button shows.
    enum class Status { Off, On, Fault };
    Status ShownStatus() const { return mStatus; }

public slots:
    // The on/off button.
    void ToggleAlarmFunction();
    // The sample-width buttons "8" and "16".
    void ChooseEightBits();
    void ChooseSixteenBits();
    // A rate or a transform size confirmed in its list.
    void ChooseSampleRate();
    void ChooseTransformPoints();
    // An action of the speed scroll bar (QAbstractSlider::SliderAction).
    void MoveSpeed(int action);

private:
    void HorizontalScroll(int code, int thumbPosition);
    void ShowStatus(Status status);
    void ResetSpeedScale();
    void ShowSpeed();
    bool ReconfigureWorker();
    void ApplySettings();
    void RedrawScale();

    const MainControls& mControls;
    CaptureWorker& mWorker;
    AudioBackend& mBackend;
    std::function<void(int)> mPostQuit;

    bool mInactive = true;
    int mBitsPerSample = kInitialCaptureSettings.bitsPerSample;
    int mSampleRate = kInitialCaptureSettings.sampleRate;
    int mTransformPoints = kInitialCaptureSettings.transformPoints;
    int mHopSize = kInitialCaptureSettings.hopSize;
    bool mFirstToggle = true;
    Status mStatus = Status::Off;
    ValueList mRateList;
    ValueList mPointsList;
    SpeedScale mSpeed;
};

}  // namespace pagora
