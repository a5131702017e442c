#pragma once
// The main window "Zelvano Pagora": every control at its fixed place, the visible ones and the
// hidden capture-setting controls. Its controller does the work; without one (construction
// failed) the window only closes.

#include <QDialog>
#include <memory>

#include "monitor/window/MainControls.h"
#include "monitor/window/MonitorSetup.h"

namespace pagora {

class MainController;

class MainDialog : public QDialog, public ControlledWindow {
    Q_OBJECT
public:
    // Builds the window and its controller. Throws ProcessEndRequest when the process is to
    // end at once.
    explicit MainDialog(MonitorSetup setup);
    ~MainDialog() override;

    const MainControls& Controls() const override { return mControls; }
    QWidget& Widget() override { return *this; }
    MainController* Controller() const { return mController.get(); }
    const MonitorSetup& Setup() const { return mSetup; }
    // True while the test dialog's sender run holds the window.
    bool Busy() const;
    void SetBusy(bool busy) override { mBusy = busy; }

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
