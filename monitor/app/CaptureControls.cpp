#include "monitor/app/CaptureControls.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>

#include "common/qt/MessageBoxes.h"
#include "common/qt/QueueOnObject.h"
#include "monitor/app/AudioBackend.h"
#include "monitor/app/CaptureWorker.h"
#include "monitor/app/FrequencyScale.h"
#include "monitor/app/MainDialog.h"
#include "monitor/app/Pictures.h"
#include "monitor/app/SoundCardError.h"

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
    : controls_(controls), worker_(worker), backend_(backend), postQuit_(std::move(postQuit)) {}

std::uint32_t CaptureControls::ProbeFormats() {
    if (!backend_.DeviceExists()) throw LastError("No sound card installed !");
    const std::uint32_t formats = CaptureFormatBits(backend_);
    if (formats == 0) throw LastError("Cannot determine sound card capabilities !");
    return formats;
}

void CaptureControls::OfferFormats(std::uint32_t formats) {
    ShowStatus(Status::On);

    if ((formats & kAny16Bit) == 0) controls_.bits16->setEnabled(false);
    auto addRate = [this](int rate) {
        rateList_.Add(rate);
        controls_.rates->addItem(QString::number(rate));
    };
    if (formats & kAny11025) addRate(11025);
    if (formats & kAny22050) addRate(22050);
    if (formats & kAny44100) addRate(44100);
    for (int points : {256, 512, 1024, 2048}) {
        pointsList_.Add(points);
        controls_.points->addItem(QString::number(points));
    }
}

void CaptureControls::ApplyStartupSettings(const CaptureSettings& settings) {
    // Rate, width and transform size now; the alarm function goes on once the message loop
    // runs (a first start that fails shows its message over a window that is up), and the hop
    // size follows it, rebuilding the running capture once.
    bitsPerSample_ = settings.bitsPerSample;
    (settings.bitsPerSample == 16 ? controls_.bits16 : controls_.bits8)->setChecked(true);
    sampleRate_ = settings.sampleRate;
    // The rate list shows its third entry, whatever it holds; on a card with fewer rates it
    // shows none, and the rate is requested from the card all the same.
    controls_.rates->setCurrentIndex(rateList_.Count() > 2 ? 2 : -1);
    transformPoints_ = settings.transformPoints;
    controls_.points->setCurrentIndex(pointsList_.PositionOf(settings.transformPoints));
    ResetSpeedScale();
    ApplySettings();
    const int hopPosition = speed_.PositionOf(settings.hopSize);
    QueueOnObject(this, [this, hopPosition] {
        ToggleAlarmFunction();
        if (hopPosition > 0) HorizontalScroll(kThumbPosition, hopPosition);
    });
}

void CaptureControls::ChooseEightBits() {
    bitsPerSample_ = 8;
    ApplySettings();
}

void CaptureControls::ChooseSixteenBits() {
    bitsPerSample_ = 16;
    ApplySettings();
}

void CaptureControls::ChooseSampleRate() {
    sampleRate_ = rateList_.At(controls_.rates->currentIndex());
    ResetSpeedScale();
    ApplySettings();
}

void CaptureControls::ChooseTransformPoints() {
    transformPoints_ = pointsList_.At(controls_.points->currentIndex());
    ResetSpeedScale();
    ApplySettings();
}

void CaptureControls::MoveSpeed(int action) {
    HorizontalScroll(ScrollCodeOf(action), controls_.speed->sliderPosition());
}

void CaptureControls::ToggleAlarmFunction() {
    const bool startup = firstToggle_;
    firstToggle_ = false;
    if (!inactive_) {
        worker_.Stop();
        inactive_ = true;
        controls_.toggle->setText(QString::fromUtf8(kActivateText));
        ShowStatus(Status::Off);
        return;
    }
    const bool ok = worker_.Start();
    if (ok) {
        inactive_ = false;
        controls_.toggle->setText(QString::fromUtf8(kDeactivateText));
        ShowStatus(Status::On);
    } else if (startup) {
        // At boot the sound server may not be up yet: keep trying like after an outage rather
        // than staying deaf until someone clicks.
        worker_.Watch(true);
        inactive_ = false;
        controls_.toggle->setText(QString::fromUtf8(kDeactivateText));
        ShowStatus(Status::Fault);
    } else {
        controls_.toggle->setText(QString::fromUtf8(kActivateText));
        ShowStatus(Status::Off);
    }
}

void CaptureControls::ShowCaptureState(bool running) {
    if (inactive_) return;  // switched off meanwhile: the off picture stays
    ShowStatus(running ? Status::On : Status::Fault);
}

void CaptureControls::ShowStatus(Status status) {
    status_ = status;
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
    controls_.status->setIcon(picture);
    controls_.status->setProperty("status", static_cast<int>(status));
}

void CaptureControls::ResetSpeedScale() {
    speed_.Reset(transformPoints_);
    QScrollBar* bar = controls_.speed;
    const QSignalBlocker quiet(bar);
    bar->setRange(0, speed_.Count() - 1);
    bar->setPageStep(SpeedScale::kPageStep);
    bar->setSingleStep(1);
    hopSize_ = transformPoints_;
    bar->setValue(0);
    ShowSpeed();
}

void CaptureControls::ShowSpeed() {
    const int perSecond = hopSize_ > 0 ? sampleRate_ / hopSize_ : 0;
    controls_.speedText->setText(QString::number(perSecond));
}

void CaptureControls::HorizontalScroll(int code, int thumbPosition) {
    const int before = speed_.Position();
    const int position = speed_.Scroll(code, thumbPosition);
    if (position != before) {
        const QSignalBlocker quiet(controls_.speed);
        controls_.speed->setValue(position);
    }
    hopSize_ = speed_.HopSize();
    if (!ReconfigureWorker()) postQuit_(1);
    ShowSpeed();
}

bool CaptureControls::ReconfigureWorker() {
    // A message box of a failed start must not open while the capture lock is held.
    MessageBoxReporter::Deferral deferral;
    return worker_.Reconfigure(hopSize_, sampleRate_, transformPoints_, bitsPerSample_);
}

void CaptureControls::ApplySettings() {
    if (!ReconfigureWorker()) postQuit_(1);
    RedrawScale();
}

void CaptureControls::RedrawScale() {
    const auto [size, rate] = worker_.TransformShape();
    controls_.scale->Redraw(size, rate);
}

}  // namespace pagora
