#pragma once
// The main window's controls and what its controller needs of the window, so that the
// controller is built without the dialog that owns it.

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QScrollBar;
class QWidget;

namespace pagora {

class FrequencyScale;
class LogPane;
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
    QLabel* incident;     // the incident's tally, below the alarms; hidden until the first
};

class ControlledWindow {
public:
    virtual const MainControls& Controls() const = 0;
    // The parent of the controller's dialogs; its icon is the program's.
    virtual QWidget& Widget() = 0;
    // True while a dialog of the controller holds the window.
    virtual void SetBusy(bool busy) = 0;

protected:
    ~ControlledWindow() = default;
};

}  // namespace pagora
