#pragma once
// Tells the monitor when to load its configuration again: when SMSConfig1.dat or the settings
// file in the program directory has been replaced or changed (pagora-admin write-config renames
// new files into place), and on SIGHUP (systemctl --user reload pagora).

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <map>
#include <string>
#include <vector>

class QFileSystemWatcher;
class QSocketNotifier;

namespace pagora {

// Catches SIGHUP from now on (it would otherwise end the process); a signal that arrives before
// the watch exists waits for it. Once per process; the watch calls it too.
void PrepareReloadSignal();

class ConfigurationWatch final : public QObject {
    Q_OBJECT
public:
    // Watches `files` in `directory`. Installs the SIGHUP handler on first use in the process.
    ConfigurationWatch(std::string directory, std::vector<std::string> files, QObject* parent);
    ~ConfigurationWatch() override;

    // The present state of the files counts as loaded: later changes are measured against it.
    void TakeCurrentFiles();

signals:
    // forced: asked for by SIGHUP, whether or not a file changed.
    void ReloadWanted(bool forced);

private:
    void CheckFiles();
    void ReadSignals();
    std::string IdentityOf(const std::string& file) const;

    std::string mDirectory;
    std::vector<std::string> mFiles;
    std::map<std::string, std::string> mIdentities;
    QFileSystemWatcher* mWatcher = nullptr;
    QSocketNotifier* mNotifier = nullptr;
    QTimer mSettle;
    QElapsedTimer mFirstChange;  // since the first change of a settling period
};

}  // namespace pagora
