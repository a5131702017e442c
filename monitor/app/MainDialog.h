#pragma once
// The main window "Zelvano Pagora": every control at its fixed place, the visible ones and the
// hidden capture-setting controls. Its controller does the work; without one (construction
// failed) the window only closes.

#include <QDialog>
#include <memory>

#include "monitor/app/MonitorSetup.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QScrollBar;

namespace pagora {

class FrequencyScale;
class LogPane;
class MainController;
class SpectrogramCanvas;
class WaveformView;

struct MainControls {
    QLabel* productPicture;
    QPushButton* toggle;  // 1003
    QPushButton* about;   // 1019
    QGroupBox* statusGroup;
    QPushButton* status;     // 1020
    QPushButton* testAlarm;  // 1021
    QGroupBox* signalGroup;
    WaveformView* waveform;  // 101
    QLabel* hertz;
    FrequencyScale* scale;           // 1016
    SpectrogramCanvas* spectrogram;  // 1002
    QGroupBox* logGroup;
    LogPane* log;  // 1015
    QGroupBox* bitsGroup;
    QRadioButton* bits8;   // 1005
    QRadioButton* bits16;  // 1006
    QLabel* rateLabel;
    QComboBox* rates;  // 1008
    QLabel* pointsLabel;
    QComboBox* points;  // 1014
    QLabel* speedLabel;
    QLineEdit* speedText;  // 1013
    QScrollBar* speed;     // 1012
};

class MainDialog : public QDialog {
    Q_OBJECT
public:
    // Builds the window and its controller. Throws ProcessEndRequest when the process is to
    // end at once.
    explicit MainDialog(MonitorSetup setup);
    ~MainDialog() override;

    const MainControls& Controls() const { return controls_; }
    MainController* Controller() const { return controller_.get(); }
    const MonitorSetup& Setup() const { return setup_; }
    // True while the test dialog's sender run holds the window.
    bool Busy() const;
    void SetBusy(bool busy) { busy_ = busy; }

    // Posts a command or a scroll step, handled once the message loop runs.
    void PostCommand(int id, int code);
    void PostScroll(int code, int thumb);

protected:
    void closeEvent(QCloseEvent* event) override;
    // Escape does nothing: the window closes only by its close box.
    void reject() override {}

private:
    void BuildControls();
    void ConnectControls();
    void Command(int id, int code);
    void Scroll(int code, int thumb);
    void ReportConstructionFailure(const std::string& text);

    MonitorSetup setup_;
    MainControls controls_{};
    std::unique_ptr<MainController> controller_;
    bool busy_ = false;
};

}  // namespace pagora
