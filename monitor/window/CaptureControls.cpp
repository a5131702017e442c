#include "monitor/window/CaptureControls.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>

#include "common/qt/MessageBoxes.h"
#include "common/qt/QueueOnObject.h"
#include "monitor/engine/AudioBackend.h"
#include "monitor/engine/CaptureWorker.h"
#include "monitor/engine/SoundCardError.h"
#include "monitor/window/FrequencyScale.h"
#include "monitor/window/MainControls.h"
#include "monitor/window/Pictures.h"

namespace pagora {
namespace {

constexpr const char* kActivateText = "Pagora jetzt aktivieren";
constexpr const char* kDeactivateText = "Pagora jetzt deaktivieren";

// Format bits of the sound card's capture formats (see CaptureFormatBits).
constexpr std::uint32_t kAny11025 = 0x00F, kAny22050 = 0x0F0, kAny44100 = 0xF00;
constexpr std::uint32_t kAny16Bit = 0xCC | 0xC00;

// Scroll bar actions as the speed scale's scroll codes.
int ScrollCodeOf(int action) {
    switch (action) {
        case QAbstractSlider::SliderSingleStepSub:
            return kLineLeft;
        case QAbstractSlider::SliderSingleStepAdd:
            return kLineRight;
        case QAbstractSlider::SliderPageStepSub:
            return kPageLeft;
        case QAbstractSlider::SliderPageStepAdd:
            return kPageRight;
        case QAbstractSlider::SliderMove:
            return kThumbTrack;
        case QAbstractSlider::SliderToMinimum:
            return kLeftEnd;
        case QAbstractSlider::SliderToMaximum:
            return kRightEnd;
        default:
            return kEndScroll;
    }
}

}  // namespace

CaptureControls::CaptureControls(const MainControls& controls, CaptureWorker& worker,
                                 AudioBackend& backend, std::function<void(int)> postQuit)
    : mControls(controls), mWorker(worker), mBackend(backend), mPostQuit(std::move(postQuit)) {}

std::uint32_t CaptureControls::ProbeFormats() {
    if (!mBackend.DeviceExists()) throw LastError("No sound card installed !");
    const std::uint32_t formats = CaptureFormatBits(mBackend);
    if (formats == 0) throw LastError("Cannot determine sound card capabilities !");
    return formats;
}

void CaptureControls::OfferFormats(std::uint32_t formats) {
    ShowStatus(Status::On);

    if ((formats & kAny16Bit) == 0) mControls.bits16->setEnabled(false);
    auto addRate = [this](int rate) {
        mRateList.Add(rate);
        mControls.rates->addItem(QString::number(rate));
    };
    if (formats & kAny11025) addRate(11025);
    if (formats & kAny22050) addRate(22050);
    if (formats & kAny44100) addRate(44100);
    for (int points : {256, 512, 1024, 2048}) {
        mPointsList.Add(points);
        mControls.points->addItem(QString::number(points));
    }
}

void CaptureControls::ApplyStartupSettings(const CaptureSettings& settings) {
    // Rate, width and transform size now; the alarm function goes on once the message loop
    // runs (a first start that fails shows its message over a window that is up), and the hop
    // size follows it, rebuilding the running capture once.
    mBitsPerSample = settings.bitsPerSample;
    (settings.bitsPerSample == 16 ? mControls.bits16 : mControls.bits8)->setChecked(true);
    mSampleRate = settings.sampleRate;
    // The rate list shows its third entry, whatever it holds; on a card with fewer rates it
    // shows none, and the rate is requested from the card all the same.
    mControls.rates->setCurrentIndex(mRateList.Count() > 2 ? 2 : -1);
    mTransformPoints = settings.transformPoints;
    mControls.points->setCurrentIndex(mPointsList.PositionOf(settings.transformPoints));
    ResetSpeedScale();
    ApplySettings();
    const int hopPosition = mSpeed.PositionOf(settings.hopSize);
    QueueOnObject(this, [this, hopPosition] {
        ToggleAlarmFunction();
        if (hopPosition > 0) HorizontalScroll(kThumbPosition, hopPosition);
    });
}

void CaptureControls::ChooseEightBits() {
    mBitsPerSample = 8;
    ApplySettings();
}

void CaptureControls::ChooseSixteenBits() {
    mBitsPerSample = 16;
    ApplySettings();
}

void CaptureControls::ChooseSampleRate() {
    mSampleRate = mRateList.At(mControls.rates->currentIndex());
    ResetSpeedScale();
    ApplySettings();
}

void CaptureControls::ChooseTransformPoints() {
    mTransformPoints = mPointsList.At(mControls.points->currentIndex());
    ResetSpeedScale();
    ApplySettings();
}

void CaptureControls::MoveSpeed(int action) {
    HorizontalScroll(ScrollCodeOf(action), mControls.speed->sliderPosition());
}

void CaptureControls::ToggleAlarmFunction() {
    const bool startup = mFirstToggle;
    mFirstToggle = false;
    if (!mInactive) {
        mWorker.Stop();
        mInactive = true;
        mControls.toggle->setText(QString::fromUtf8(kActivateText));
        ShowStatus(Status::Off);
        return;
    }
    const bool ok = mWorker.Start();
    if (ok) {
        mInactive = false;
        mControls.toggle->setText(QString::fromUtf8(kDeactivateText));
        ShowStatus(Status::On);
    } else if (startup) {
        // At boot the sound server may not be up yet: keep trying like after an outage rather
        // than staying deaf until someone clicks.
        mWorker.Watch(true);
        mInactive = false;
        mControls.toggle->setText(QString::fromUtf8(kDeactivateText));
        ShowStatus(Status::Fault);
    } else {
        mControls.toggle->setText(QString::fromUtf8(kActivateText));
        ShowStatus(Status::Off);
    }
}

void CaptureControls::ShowCaptureState(bool running) {
    if (mInactive) return;  // switched off meanwhile: the off picture stays
    ShowStatus(running ? Status::On : Status::Fault);
}

void CaptureControls::ShowStatus(Status status) {
    mStatus = status;
    QPixmap picture;
    switch (status) {
        case Status::Off:
            picture = StatusOffPicture();
            break;
        case Status::On:
            picture = StatusOnPicture();
            break;
        case Status::Fault:
            picture = CaptureFaultPicture();
            break;
    }
    mControls.status->setIcon(picture);
    mControls.status->setProperty("status", static_cast<int>(status));
}

void CaptureControls::ResetSpeedScale() {
    mSpeed.Reset(mTransformPoints);
    QScrollBar* bar = mControls.speed;
    const QSignalBlocker quiet(bar);
    bar->setRange(0, mSpeed.Count() - 1);
    bar->setPageStep(SpeedScale::kPageStep);
    bar->setSingleStep(1);
    mHopSize = mTransformPoints;
    bar->setValue(0);
    ShowSpeed();
}

void CaptureControls::ShowSpeed() {
    const int perSecond = mHopSize > 0 ? mSampleRate / mHopSize : 0;
    mControls.speedText->setText(QString::number(perSecond));
}

void CaptureControls::HorizontalScroll(int code, int thumbPosition) {
    const int before = mSpeed.Position();
    const int position = mSpeed.Scroll(code, thumbPosition);
    if (position != before) {
        const QSignalBlocker quiet(mControls.speed);
        mControls.speed->setValue(position);
    }
    mHopSize = mSpeed.HopSize();
    if (!ReconfigureWorker()) mPostQuit(1);
    ShowSpeed();
}

bool CaptureControls::ReconfigureWorker() {
    // A message box of a failed start must not open while the capture lock is held.
    MessageBoxReporter::Deferral deferral;
    return mWorker.Reconfigure(mHopSize, mSampleRate, mTransformPoints, mBitsPerSample);
}

void CaptureControls::ApplySettings() {
    if (!ReconfigureWorker()) mPostQuit(1);
    RedrawScale();
}

void CaptureControls::RedrawScale() {
    const auto [size, rate] = mWorker.TransformShape();
    mControls.scale->Redraw(size, rate);
}

}  // namespace pagora
