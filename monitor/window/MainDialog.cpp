/*
 * Lays out the main window's controls, starts the controller on them and turns a failed start into
 * a message, followed by the end of the process or a window that can only be closed. The
 * constructor first completes the setup with a way to quit, then creates the controls and then the
 * controller, which uses both. closeEvent refuses to close while a dialog is open; otherwise it
 * destroys the controller, whose destructor asks for the end of the message loop.
 */
#include "monitor/window/MainDialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <new>

#include "common/ProgramInfo.h"
#include "common/qt/MessageBoxes.h"
#include "monitor/engine/SoundCardError.h"
#include "monitor/window/DialogLayout.h"
#include "monitor/window/FrequencyScale.h"
#include "monitor/window/LogPane.h"
#include "monitor/window/MainController.h"
#include "monitor/window/Pictures.h"
#include "monitor/window/SpectrogramCanvas.h"
#include "monitor/window/WaveformView.h"

namespace pagora {
namespace {

// Ids of the window's controls: tests and tools find the controls by them.
constexpr int kToggleId = 1003;
constexpr int kAboutId = 1019;
constexpr int kStatusId = 1020;
constexpr int kTestAlarmId = 1021;
constexpr int kWaveformId = 101;
constexpr int kFrequencyScaleId = 1016;
constexpr int kSpectrogramId = 1002;
constexpr int kLogId = 1015;
constexpr int kEightBitsId = 1005;
constexpr int kSixteenBitsId = 1006;
constexpr int kRatesId = 1008;
constexpr int kPointsId = 1014;
constexpr int kSpeedTextId = 1013;
constexpr int kSpeedId = 1012;

// Hands back the widget with its own type, so creating, placing and storing fit in one expression.
// Position and size are in dialog units. Each call in BuildControls gives either an id or a name;
// a control without an id passes -1.
template <typename Widget>
Widget* Place(Widget* widget, int id, const char* name, int x, int y, int w, int h,
              bool visible = true) {
    PlaceControl(widget, id, name, x, y, w, h);
    // An explicitly hidden child stays hidden when the window is shown later.
    if (!visible) widget->hide();
    return widget;
}

QPushButton* PictureButton(QWidget* parent, const QPixmap& picture) {
    auto* button = new QPushButton(parent);
    button->setIcon(picture);
    // Without this the style's icon size would apply and could shrink the picture.
    button->setIconSize(picture.size());
    // Push buttons in a QDialog are auto-default, so one with the focus would take Enter from the
    // real default button.
    button->setAutoDefault(false);
    return button;
}

}  // namespace

MainDialog::MainDialog(MonitorSetup setup) : QDialog(nullptr), mSetup(std::move(setup)) {
    setObjectName(QStringLiteral("MainDialog"));
    setWindowTitle(QString::fromUtf8(kProductCaption));
    // CustomizeWindowHint turns off the default title bar hints, so just the ones listed appear;
    // there is no maximize button, which suits the fixed size.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(DluSize(433, 342));
    // Must be filled before the controller is built, because the controller keeps its own copy of
    // the setup. The exit is queued, so it takes effect in the running message loop; a direct
    // exit() before the loop starts would be lost.
    if (!mSetup.postQuit) {
        mSetup.postQuit = [](int code) {
            QMetaObject::invokeMethod(
                qApp, [code] { QCoreApplication::exit(code); }, Qt::QueuedConnection);
        };
    }
    // The controller works on these pointers from its constructor on, so the controls must exist
    // first.
    BuildControls();

    try {
        mController = std::make_unique<MainController>(*this, mSetup);
    } catch (const ProcessEndRequest&) {
        // Caught ahead of the general handler, which would otherwise report a wanted end of the
        // process as a failure.
        throw;
    } catch (const SoundCardError& error) {
        ReportConstructionFailure(error.Text().c_str());
    } catch (const std::bad_alloc&) {
        ReportConstructionFailure("Out of memory");
    } catch (...) {
        // An exception thrown by the report leaves the constructor; the handlers of the same try
        // block do not catch it.
        ReportConstructionFailure("Unknown");
    }
}

// Defined here because the header only declares MainController, and unique_ptr needs the full type
// to delete it. The member goes before the QWidget base deletes the child controls, so the
// controller still finds them alive.
MainDialog::~MainDialog() = default;

void MainDialog::ReportConstructionFailure(const std::string& text) {
    mController.reset();
    MessageReporter* reporter = mSetup.reporter;
    MessageBoxReporter boxes(MessageBoxReporter::kMonitor);
    (reporter != nullptr ? *reporter : boxes).Show("Exception", text, MessageIcon::Warning);
    // An explicit setting wins; without one, the process ends only when running headless. If it
    // goes on, the window stays without a controller and closing it posts the quit itself.
    const bool end = mSetup.endWhenControllerFails.value_or(MessageBoxReporter::Headless());
    // A service manager restarts a monitor that ended; a window without function helps nobody
    // on a machine without a screen.
    if (end) throw ProcessEndRequest{1};
}

// The group boxes are siblings of what they frame, not parents, so all positions count from the
// dialog's corner. A later sibling lies on top, so each group is created before its contents; the
// creation order is also the default tab order. For example the status group spans 252 to 417
// across, and its button at 258 with width 154 ends at 412.
void MainDialog::BuildControls() {
    MainControls& c = mControls;
    c.productPicture = Place(new QLabel(this), -1, "productPicture", 9, 4, 228, 66);
    c.productPicture->setPixmap(ProductPicture());
    c.productPicture->setAlignment(Qt::AlignCenter);
    c.productPicture->setFrameStyle(QFrame::Box | QFrame::Plain);

    c.toggle = Place(new QPushButton(this), kToggleId, nullptr, 253, 4, 138, 19);
    c.toggle->setDefault(true);
    c.about = Place(PictureButton(this, QuestionMarkPicture()), kAboutId, nullptr, 395, 4, 22, 19);

    c.statusGroup = Place(new QGroupBox(QStringLiteral("Aktueller Status"), this), -1,
                          "statusGroup", 252, 30, 165, 40);
    c.status = Place(PictureButton(this, StatusOffPicture()), kStatusId, nullptr, 258, 40, 154, 25);
    // A button used as a picture: without a frame, and never taking the keyboard focus.
    c.status->setFlat(true);
    c.status->setFocusPolicy(Qt::NoFocus);
    c.testAlarm = Place(new QPushButton(QStringLiteral("Alarmierung testen"), this), kTestAlarmId,
                        nullptr, 252, 73, 165, 13);
    c.testAlarm->setAutoDefault(false);

    c.signalGroup = Place(new QGroupBox(QStringLiteral("Anliegendes Signal (Input)"), this), -1,
                          "signalGroup", 9, 74, 202, 244);
    c.waveform = Place(new WaveformView(this), kWaveformId, nullptr, 27, 85, 174, 69);
    c.hertz = Place(new QLabel(QStringLiteral("Hz"), this), -1, "hertzLabel", 16, 155, 9, 9);
    c.scale = Place(new FrequencyScale(this), kFrequencyScaleId, nullptr, 17, 166, 6, 133);
    c.spectrogram = Place(new SpectrogramCanvas(this), kSpectrogramId, nullptr, 27, 166, 174, 133);

    c.logGroup =
        Place(new QGroupBox(QStringLiteral("Auswertung"), this), -1, "logGroup", 252, 90, 165, 228);
    c.log = Place(new LogPane(this), kLogId, nullptr, 258, 101, 153, 214);

    // The capture settings exist but stay hidden: they are fixed at start-up.
    c.bitsGroup = Place(new QGroupBox(QStringLiteral("Bits per sample"), this), -1, "bitsGroup",
                        164, 313, 82, 22, false);
    c.bits8 = Place(new QRadioButton(QStringLiteral("8"), this), kEightBitsId, nullptr, 177, 321,
                    24, 10, false);
    c.bits16 = Place(new QRadioButton(QStringLiteral("16"), this), kSixteenBitsId, nullptr, 211,
                     321, 23, 10, false);
    c.rateLabel = Place(new QLabel(QStringLiteral("Sampling Frequency"), this), -1, "rateLabel",
                        251, 310, 77, 10, false);
    c.rates = Place(new QComboBox(this), kRatesId, nullptr, 349, 310, 61, 51, false);
    c.pointsLabel = Place(new QLabel(QStringLiteral("Points per Transform"), this), -1,
                          "pointsLabel", 251, 326, 77, 10, false);
    c.points = Place(new QComboBox(this), kPointsId, nullptr, 349, 326, 61, 95, false);
    c.speedLabel = Place(new QLabel(QStringLiteral("Speed (FFT's per sec)"), this), -1,
                         "speedLabel", 3, 322, 73, 10, false);
    c.speedText = Place(new QLineEdit(this), kSpeedTextId, nullptr, 77, 322, 20, 12, false);
    c.speedText->setReadOnly(true);
    c.speed =
        Place(new QScrollBar(Qt::Horizontal, this), kSpeedId, nullptr, 101, 322, 61, 12, false);
    // Below the panes, where the hidden capture settings would be.
    c.modemStatus = Place(new QLabel(this), -1, "modemStatus", 9, 324, 408, 10, false);
    // In the alarms' pane, which gives it room once there is an incident to show.
    c.incident = Place(new QLabel(this), -1, "incident", 258, 252, 153, 63, false);
    // A label centres its text vertically by default; the tally is to start at the top and wrap
    // within its width.
    c.incident->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    c.incident->setWordWrap(true);
    c.incident->setFrameStyle(QFrame::Box | QFrame::Plain);
}

bool MainDialog::Busy() const { return mBusy; }

// The controller goes here rather than with the dialog, so Controller() returns null after an
// accepted close. Both branches ask for the quit once: through the controller's destructor, or
// directly when construction had failed.
void MainDialog::closeEvent(QCloseEvent* event) {
    if (mBusy) {
        event->ignore();  // a dialog of ours is open; it ends first
        return;
    }
    event->accept();
    if (mController) {
        mController.reset();  // posts the end of the message loop with code 0
    } else {
        mSetup.postQuit(0);
    }
}

}  // namespace pagora
