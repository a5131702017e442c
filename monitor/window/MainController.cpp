/*
 * Builds the engine on the window's controls, connects the controls to the capture settings and
 * takes both down again. Capture state, modem and incident reports lock the shared relay, check
 * its target and queue a call that touches the widgets on the window thread. The constructor's
 * order matters: the relay gets its target first, then come the engine, the capture controls and
 * the connections, and then the reload and the watches, which are built from the engine's parts.
 * The destructor cuts the relay before it destroys the engine.
 */
#include "monitor/window/MainController.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <functional>

#include "common/FaultReport.h"
#include "common/SenderProcess.h"
#include "common/qt/DialogUnits.h"
#include "common/qt/MessageBoxes.h"
#include "common/qt/QueueOnObject.h"
#include "monitor/engine/AlarmOutputsTap.h"
#include "monitor/engine/ModemGate.h"
#include "monitor/window/AboutDialog.h"
#include "monitor/window/ConfigurationReload.h"
#include "monitor/window/IncidentView.h"
#include "monitor/window/LogPane.h"
#include "monitor/window/MonitorWatches.h"
#include "monitor/window/Pictures.h"
#include "monitor/window/SpectrogramCanvas.h"
#include "monitor/window/WaveformView.h"

namespace pagora {
namespace {

// A function-local static is built on first use and lives to the end of the process, so the
// reference handed to the engine outlasts the controller.
MessageReporter& DefaultReporter() {
    static MessageBoxReporter reporter(MessageBoxReporter::kMonitor);
    return reporter;
}

}  // namespace

// When a step in the body throws, the destructor does not run: the members are destroyed, but its
// postQuit call is skipped and the dialog decides whether the process ends.
MainController::MainController(ControlledWindow& window, const MonitorSetup& setup)
    : mWindow(window), mControls(window.Controls()), mSetup(setup) {
    // Set before the engine is built, because a report that finds a null target is dropped.
    mRelay->target = this;
    mMonitor = std::make_unique<Monitor>(mSetup, Seams());
    Monitor& monitor = *mMonitor;
    // The tally reaches the window by a queued call; once the relay is cut it goes nowhere.
    monitor.Tap()->ListenIncidents([this, relay = mRelay](const IncidentStatus& incident) {
        // Held from the check until the call is queued, so the destructor cannot clear the target
        // in between.
        std::lock_guard lock(relay->mutex);
        if (relay->target == nullptr) return;
        QueueOnObject(relay->target, [this, incident] { ShowIncident(incident); });
    });

    mCapture = std::make_unique<CaptureControls>(mControls, monitor.Worker(), monitor.Backend(),
                                                 mSetup.postQuit);
    // The sound card.
    const std::uint32_t formats = mCapture->ProbeFormats();
    mWindow.Widget().setWindowIcon(ProgramIcon());
    mCapture->OfferFormats(formats);

    monitor.Worker().Resume();
    mCapture->ApplyStartupSettings(kStartupCaptureSettings);
    ConnectControls();

    if (monitor.WatchesModems()) mControls.modemStatus->show();
    monitor.Start();
    const FaultReporter reportFault = monitor.FaultReporting();
    // A child of the controller: Qt deletes it in the QObject base's destructor, when mMonitor and
    // mCapture are already gone, so its teardown cannot rely on what it is given here.
    mReload = new ConfigurationReload(
        {.setup = monitor.Setup(),
         .reporter = monitor.Reporter(),
         .worker = monitor.Worker(),
         .analyzer = monitor.Analyzer(),
         .log = *mControls.log,
         .dispatch = monitor.Dispatch(),
         .watchdogs = monitor.Watchdogs(),
         .outage = monitor.Outage(),
         .capture = *mCapture,
         .restartRequested = monitor.RestartRequested(),
         .reportFault = reportFault,
         .clearFault =
             [outputs = monitor.Tap()](const char* kind, const std::string& subject,
                                       const std::string& sentence) {
                 if (outputs) {
                     outputs->FaultCleared(kind, subject, sentence);
                 }
             },
         .recordings = &monitor.Recordings(),
         .comDevicesChanged =
             [&monitor](const std::vector<std::string>& patterns) {
                 // The capture binds the Monitor itself, not the local reference, so the closure
                 // outlives the constructor and is valid as long as mMonitor is.
                 return monitor.ComDevicesChanged(patterns);
             },
         .repliesChanged =
             [&monitor](const ReplySettings& replies) { monitor.RepliesChanged(replies); }},
        monitor.System(), this);
    // Tests that bring their own configuration have no files to watch.
    if (!mSetup.loadConfiguration) mReload->WatchFiles();
    // Owned through its parent, hence no member. The device is passed as a call, so it can be
    // asked for afresh instead of being fixed at start-up.
    new MonitorWatches({.worker = monitor.Worker(),
                        .outputs = monitor.Tap(),
                        .reportFault = reportFault,
                        .pane = *mControls.log,
                        .device = [&monitor] { return monitor.Outage().Device(); }},
                       monitor.System(), this);
    monitor.Ready();
}

// Runs before mMonitor is set, so it may use only members initialised ahead of the constructor's
// body. The callbacks share ownership of the relay, which keeps its mutex alive for as long as a
// callback exists. recordingShown goes straight to the pane without the relay, since ShowRecording
// takes calls on any thread.
MonitorSeams MainController::Seams() {
    std::shared_ptr<Relay> relay = mRelay;
    return {.pane = *mControls.log,
            .painter = *mControls.spectrogram,
            .waveform = *mControls.waveform,
            .reporter = mSetup.reporter != nullptr ? *mSetup.reporter : DefaultReporter(),
            .headless = MessageBoxReporter::Headless(),
            .captureState =
                [relay, this](bool running) {
                    std::lock_guard lock(relay->mutex);
                    if (relay->target == nullptr) return;
                    QueueOnObject(relay->target, [this, running] { OnCaptureState(running); });
                },
            .modemStatus =
                [relay, this](const std::string& line) {
                    const QString text = QString::fromStdString(line);
                    std::lock_guard lock(relay->mutex);
                    if (relay->target == nullptr) return;
                    QueueOnObject(relay->target,
                                  [this, text] { mControls.modemStatus->setText(text); });
                },
            .recordingShown = std::bind_front(&LogPane::ShowRecording, mControls.log)};
}

void MainController::ConnectControls() {
    const MainControls& c = mControls;
    CaptureControls* capture = mCapture.get();
    connect(c.toggle, &QPushButton::clicked, capture, &CaptureControls::ToggleAlarmFunction);
    connect(c.about, &QPushButton::clicked, this, &MainController::ShowAbout);
    connect(c.testAlarm, &QPushButton::clicked, this, &MainController::ShowTestDialog);
    // setChecked() emits no clicked and setCurrentIndex() no activated, so values set by code do
    // not come back here as a user's choice.
    connect(c.bits8, &QRadioButton::clicked, capture, &CaptureControls::ChooseEightBits);
    connect(c.bits16, &QRadioButton::clicked, capture, &CaptureControls::ChooseSixteenBits);
    connect(c.rates, &QComboBox::activated, capture, &CaptureControls::ChooseSampleRate);
    connect(c.points, &QComboBox::activated, capture, &CaptureControls::ChooseTransformPoints);
    // actionTriggered arrives before the new value is taken over: in the slot sliderPosition() is
    // already new while value() is still the old one.
    connect(c.speed, &QScrollBar::actionTriggered, capture, &CaptureControls::MoveSpeed);
}

MainController::~MainController() {
    {
        // The lock ends with this block, before the engine is destroyed: an engine thread waiting
        // for it with a last report can go on and finds the null target.
        std::lock_guard lock(mRelay->mutex);
        mRelay->target = nullptr;
    }
    mMonitor.reset();
    // Called unchecked, so the setup must bring a postQuit; MainDialog fills in a default.
    mSetup.postQuit(0);
}

AlarmOutputs& MainController::Outputs() { return *mMonitor->Tap(); }

// The first incident shortens the list once: it reached from 101 to 315 (101 + 214) and now ends
// at 249 (101 + 148), just above the tally, which starts at 252.
void MainController::ShowIncident(const IncidentStatus& incident) {
    // isHidden() tells the label's own state; isVisible() would also be false while the window
    // itself is not shown.
    if (mControls.incident->isHidden()) {
        // The alarms' list gives up its lower part to the tally.
        mControls.log->setGeometry(DluRect(258, 101, 153, 148));
        mControls.incident->show();
    }
    mControls.incident->setText(QString::fromStdString(IncidentViewText(incident)));
}

void MainController::OnCaptureState(bool running) {
    mMonitor->CaptureStateChanged(running);
    mCapture->ShowCaptureState(running);
}

void MainController::ShowAbout() {
    AboutDialog about(&mWindow.Widget(), mSetup.openUrl);
    // exec() runs a nested event loop in which the window could be closed. closeEvent refuses that
    // while busy; otherwise the controller would be destroyed with this method still on the stack.
    mWindow.SetBusy(true);
    about.exec();
    mWindow.SetBusy(false);
}

void MainController::ShowTestDialog() {
    TestSmsDialog::SenderRunner runner = mSetup.runSender;
    if (!runner) {
        runner = [](const std::vector<std::string>& args) {
            const std::string program = SenderProgramPath();
            RunSender(program, args,
                      {.limitMs = PlanRunLimitMs(program, std::nullopt), .onLine = JournalLine});
        };
    }
    // The test run takes the modems from the modem watch like an alarm's run.
    runner = [gate = &mMonitor->Gate(), runner](const std::vector<std::string>& args) {
        // `runner` here is the copy captured before the assignment, so this wraps the earlier
        // runner and does not call itself.
        gate->RunComing();
        // The wait is bounded, and the sender run follows without a check of whether the ports
        // came free.
        gate->AwaitPortsFree(ModemGate::kGiveWayLimit);
        runner(args);
        gate->RunEnded();
    };
    TestSmsDialog dialog(&mWindow.Widget(), runner);
    mWindow.SetBusy(true);
    dialog.exec();
    mWindow.SetBusy(false);
}

}  // namespace pagora
