#pragma once
// The main window "Zelvano Pagora": every control at its fixed place, the visible ones and the
// hidden capture-setting controls. Its controller does the work; without one (construction
// failed) the window only closes.

#include <QDialog>
#include <memory>

#include "monitor/window/MonitorSetup.h"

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
    QPushButton* toggle;
    QPushButton* about;
    QGroupBox* statusGroup;
    QPushButton* status;
    QPushButton* testAlarm;
    QGroupBox* signalGroup;
    WaveformView* waveform;
    QLabel* hertz;
    FrequencyScale* scale;
    SpectrogramCanvas* spectrogram;
    QGroupBox* logGroup;
    LogPane* log;
    QGroupBox* bitsGroup;
    QRadioButton* bits8;
    QRadioButton* bits16;
    QLabel* rateLabel;
    QComboBox* rates;
    QLabel* pointsLabel;
    QComboBox* points;
    QLabel* speedLabel;
    QLineEdit* speedText;
    QScrollBar* speed;
    QLabel* modemStatus;  // the modem watch's last look; hidden while the watch is off
};

class MainDialog : public QDialog {
    Q_OBJECT
public:
    // Builds the window and its controller. Throws ProcessEndRequest when the process is to
    // end at once.
    explicit MainDialog(MonitorSetup setup);
    ~MainDialog() override;

    const MainControls& Controls() const { return mControls; }
    MainController* Controller() const { return mController.get(); }
    const MonitorSetup& Setup() const { return mSetup; }
    // True while the test dialog's sender run holds the window.
    bool Busy() const;
    void SetBusy(bool busy) { mBusy = busy; }

protected:
    void closeEvent(QCloseEvent* event) override;
    // Escape does nothing: the window closes only by its close box.
    void reject() override {}

private:
    void BuildControls();
    void ReportConstructionFailure(const std::string& text);

    MonitorSetup mSetup;
    MainControls mControls{};
    std::unique_ptr<MainController> mController;
    bool mBusy = false;
};

}  // namespace pagora
