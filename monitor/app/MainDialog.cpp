/*
 * Lays out the main window, creates its controller and translates widget signals into numeric
 * commands and scroll codes for it. The controls have to exist before the controller, which takes
 * references to them while it is being built. If that construction fails, the process is asked to
 * end or the window stays open without a controller, and commands are then dropped. Closing the
 * window destroys the controller, whose destructor posts the end of the message loop; without a
 * controller the window posts it itself.
 */
#include "monitor/app/MainDialog.h"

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

#include "common/qt/MessageBoxes.h"
#include "monitor/app/DialogLayout.h"
#include "monitor/app/FrequencyScale.h"
#include "monitor/app/LogPane.h"
#include "monitor/app/MainController.h"
#include "monitor/app/Pictures.h"
#include "monitor/app/SpectrogramCanvas.h"
#include "monitor/app/SpeedScale.h"
#include "monitor/app/WaveformView.h"
#include "monitor/app/WinException.h"

namespace pagora {
namespace {

// Returns the widget with its own type, so that creating, placing and storing a control fit in one
// expression. A child hidden explicitly stays hidden when Qt shows the parent, which keeps the
// capture settings out of sight.
template <typename Widget>
Widget* Place(Widget* widget, int id, const char* name, int x, int y, int w, int h,
              bool visible = true) {
    PlaceControl(widget, id, name, x, y, w, h);
    if (!visible) widget->hide();
    return widget;
}

QPushButton* PictureButton(QWidget* parent, const QPixmap& picture) {
    auto* button = new QPushButton(parent);
    button->setIcon(picture);
    // Without this the style's default icon size would apply and shrink a larger picture.
    button->setIconSize(picture.size());
    // Push buttons in a QDialog are auto-default and would take over the Enter key on focus; this
    // leaves it with the toggle button.
    button->setAutoDefault(false);
    return button;
}

// Scroll bar actions as the controller's scroll codes.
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
        // Whatever has no code of its own, such as SliderNoAction, counts as the end of a scroll.
        default:
            return kEndScroll;
    }
}

}  // namespace

MainDialog::MainDialog(MonitorSetup setup) : QDialog(nullptr), setup_(std::move(setup)) {
    setObjectName(QStringLiteral("MainDialog"));
    setWindowTitle(QStringLiteral("Zelvano Pagora"));
    // CustomizeWindowHint switches off the default title bar set, so only the parts listed here
    // are requested; maximize is not among them.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(DluSize(433, 342));
    if (!setup_.postQuit) {
        // Queued because QCoreApplication::exit does nothing while no event loop runs; this way a
        // quit posted before exec() still takes effect. It has to be filled in before the
        // controller is built, since the controller copies setup_ and calls postQuit without
        // testing it.
        setup_.postQuit = [](int code) {
            QMetaObject::invokeMethod(
                qApp, [code] { QCoreApplication::exit(code); }, Qt::QueuedConnection);
        };
    }
    BuildControls();
    // Signals may be connected before the controller exists because Command and Scroll test for
    // it.
    ConnectControls();

    try {
        controller_ = std::make_unique<MainController>(*this, setup_);
    } catch (const ProcessEndRequest&) {
        // Has to be caught ahead of the catch-all, which would otherwise report a requested
        // process end as an "Unknown" failure.
        throw;
    } catch (const WinException& error) {
        ReportConstructionFailure(error.message);
    } catch (const std::bad_alloc&) {
        ReportConstructionFailure("Out of memory");
    } catch (...) {
        ReportConstructionFailure("Unknown");
    }
}

// Defined here, where MainController is a complete type; the header only declares it, and
// unique_ptr needs the full type to delete it.
MainDialog::~MainDialog() = default;

void MainDialog::ReportConstructionFailure(const std::string& text) {
    controller_.reset();
    MessageReporter* reporter = setup_.reporter;
    MessageBoxReporter boxes(MessageBoxReporter::kMonitor);
    (reporter != nullptr ? *reporter : boxes).Show("Exception", text, MessageIcon::Warning);
    // A value in the setup decides; without one, only a headless monitor ends.
    const bool end = setup_.endWhenControllerFails.value_or(MessageBoxReporter::Headless());
    // A service manager restarts a monitor that ended; a window without function helps nobody
    // on a machine without a screen.
    if (end) throw ProcessEndRequest{1};
}

// Each widget gets the dialog as parent, so Qt deletes it with the window. Controls with a number
// are known by that id, which ConnectControls repeats for those that send commands; those with -1
// carry a name instead.
void MainDialog::BuildControls() {
    MainControls& c = controls_;
    c.productPicture = Place(new QLabel(this), -1, "productPicture", 9, 4, 228, 66);
    c.productPicture->setPixmap(ProductPicture());
    c.productPicture->setAlignment(Qt::AlignCenter);
    c.productPicture->setFrameStyle(QFrame::Box | QFrame::Plain);

    c.toggle = Place(new QPushButton(this), 1003, nullptr, 253, 4, 138, 19);
    c.toggle->setDefault(true);
    c.about = Place(PictureButton(this, QuestionMarkPicture()), 1019, nullptr, 395, 4, 22, 19);

    c.statusGroup = Place(new QGroupBox(QStringLiteral("Aktueller Status"), this), -1,
                          "statusGroup", 252, 30, 165, 40);
    c.status = Place(PictureButton(this, StatusOffPicture()), 1020, nullptr, 258, 40, 154, 25);
    // Flat and without focus because it only displays the state: ConnectControls gives it no
    // handler.
    c.status->setFlat(true);
    c.status->setFocusPolicy(Qt::NoFocus);
    c.testAlarm = Place(new QPushButton(QStringLiteral("Alarmierung testen"), this), 1021, nullptr,
                        252, 73, 165, 13);
    c.testAlarm->setAutoDefault(false);

    c.signalGroup = Place(new QGroupBox(QStringLiteral("Anliegendes Signal (Input)"), this), -1,
                          "signalGroup", 9, 74, 202, 244);
    c.waveform = Place(new WaveformView(this), 101, nullptr, 27, 85, 174, 69);
    c.hertz = Place(new QLabel(QStringLiteral("Hz"), this), -1, "hertzLabel", 16, 155, 9, 9);
    c.scale = Place(new FrequencyScale(this), 1016, nullptr, 17, 166, 6, 133);
    c.spectrogram = Place(new SpectrogramCanvas(this), 1002, nullptr, 27, 166, 174, 133);

    c.logGroup =
        Place(new QGroupBox(QStringLiteral("Auswertung"), this), -1, "logGroup", 252, 90, 165, 228);
    c.log = Place(new LogPane(this), 1015, nullptr, 258, 101, 153, 214);

    // The capture settings exist but stay hidden: they are fixed at start-up.
    c.bitsGroup = Place(new QGroupBox(QStringLiteral("Bits per sample"), this), -1, "bitsGroup",
                        164, 313, 82, 22, false);
    c.bits8 =
        Place(new QRadioButton(QStringLiteral("8"), this), 1005, nullptr, 177, 321, 24, 10, false);
    c.bits16 =
        Place(new QRadioButton(QStringLiteral("16"), this), 1006, nullptr, 211, 321, 23, 10, false);
    c.rateLabel = Place(new QLabel(QStringLiteral("Sampling Frequency"), this), -1, "rateLabel",
                        251, 310, 77, 10, false);
    // The place overlaps visible controls and works only while hidden: this list starts at y 310,
    // but the log group reaches down to 90 + 228 = 318.
    c.rates = Place(new QComboBox(this), 1008, nullptr, 349, 310, 61, 51, false);
    c.pointsLabel = Place(new QLabel(QStringLiteral("Points per Transform"), this), -1,
                          "pointsLabel", 251, 326, 77, 10, false);
    c.points = Place(new QComboBox(this), 1014, nullptr, 349, 326, 61, 95, false);
    c.speedLabel = Place(new QLabel(QStringLiteral("Speed (FFT's per sec)"), this), -1,
                         "speedLabel", 3, 322, 73, 10, false);
    c.speedText = Place(new QLineEdit(this), 1013, nullptr, 77, 322, 20, 12, false);
    c.speedText->setReadOnly(true);
    c.speed = Place(new QScrollBar(Qt::Horizontal, this), 1012, nullptr, 101, 322, 61, 12, false);
}

void MainDialog::ConnectControls() {
    const MainControls& c = controls_;
    // Makes a handler that holds id and code by value, so the connections stay valid after this
    // helper is gone.
    auto command = [this](int id, int code) { return [this, id, code] { Command(id, code); }; };
    connect(c.toggle, &QPushButton::clicked, this, command(1003, 0));
    connect(c.about, &QPushButton::clicked, this, command(1019, 0));
    connect(c.testAlarm, &QPushButton::clicked, this, command(1021, 0));
    connect(c.bits8, &QRadioButton::clicked, this, command(1005, 0));
    connect(c.bits16, &QRadioButton::clicked, this, command(1006, 0));
    constexpr int kSelectionConfirmed = 9;
    connect(c.rates, &QComboBox::activated, this, command(1008, kSelectionConfirmed));
    connect(c.points, &QComboBox::activated, this, command(1014, kSelectionConfirmed));
    connect(c.speed, &QScrollBar::actionTriggered, this, [this](int action) {
        // When actionTriggered arrives, sliderPosition() already holds the new position while
        // value() is still the old one.
        Scroll(ScrollCodeOf(action), controls_.speed->sliderPosition());
    });
}

void MainDialog::Command(int id, int code) {
    // Null while the controller is being built, after a failed construction and after closing; the
    // command is then dropped.
    if (controller_) controller_->Command(id, code);
}

void MainDialog::Scroll(int code, int thumb) {
    if (controller_) controller_->HorizontalScroll(code, thumb);
}

void MainDialog::PostCommand(int id, int code) {
    // Returns at once. Whether a controller exists is tested only when the call runs, and Qt
    // discards the call if the dialog is destroyed first.
    QMetaObject::invokeMethod(
        this, [this, id, code] { Command(id, code); }, Qt::QueuedConnection);
}

void MainDialog::PostScroll(int code, int thumb) {
    QMetaObject::invokeMethod(
        this, [this, code, thumb] { Scroll(code, thumb); }, Qt::QueuedConnection);
}

bool MainDialog::Busy() const { return busy_; }

void MainDialog::closeEvent(QCloseEvent* event) {
    if (busy_) {
        event->ignore();  // a dialog of ours is open; it ends first
        return;
    }
    // Accepted directly instead of through QDialog::closeEvent, which closes by calling reject();
    // as that is empty here, the base class would find the window still visible and refuse.
    event->accept();
    if (controller_) {
        controller_.reset();  // posts the end of the message loop with code 0
    } else {
        setup_.postQuit(0);
    }
}

}  // namespace pagora
