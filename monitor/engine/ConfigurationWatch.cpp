#include "monitor/engine/ConfigurationWatch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFileSystemWatcher>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <mutex>

#include "common/FaultReport.h"

namespace pagora {
namespace {

// A writer replaces several files one after the other; the reload waits until they are quiet,
// but not for ever: a sender writing its run log line by line keeps the directory busy.
constexpr int kSettleMs = 500;
constexpr qint64 kLongestSettleMs = 3000;

// The SIGHUP handler may only write a byte; the window thread reads it from the other end.
int gSignalPipe[2] = {-1, -1};

void OnHangup(int) {
    const int saved = errno;
    const char byte = 1;
    (void)!::write(gSignalPipe[1], &byte, 1);
    errno = saved;
}

// The read end of the signal pipe, or -1 when it cannot be had (the monitor then reloads on
// file changes only, and a SIGHUP keeps its default effect).
int HangupPipe() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (::pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
            JournalLine("Kein Neuladen auf SIGHUP möglich (pipe2 fehlgeschlagen)");
            gSignalPipe[0] = gSignalPipe[1] = -1;
            return;
        }
        struct sigaction action {};
        action.sa_handler = OnHangup;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        if (::sigaction(SIGHUP, &action, nullptr) != 0) {
            JournalLine("Kein Neuladen auf SIGHUP möglich (sigaction fehlgeschlagen)");
        }
    });
    return gSignalPipe[0];
}

}  // namespace

void PrepareReloadSignal() { (void)HangupPipe(); }

ConfigurationWatch::ConfigurationWatch(std::string directory, std::vector<std::string> files,
                                       QObject* parent)
    : QObject(parent), mDirectory(std::move(directory)), mFiles(std::move(files)) {
    mSettle.setSingleShot(true);
    mSettle.setInterval(kSettleMs);
    connect(&mSettle, &QTimer::timeout, this, &ConfigurationWatch::CheckFiles);
    // The directory, not the files: a rename into place replaces the watched file.
    mWatcher = new QFileSystemWatcher(this);
    if (!mWatcher->addPath(QString::fromStdString(mDirectory))) {
        JournalLine("Das Verzeichnis " + mDirectory +
                    " kann nicht überwacht werden; neue Konfigurationen werden erst nach "
                    "'systemctl --user reload pagora' oder einem Neustart übernommen");
    }
    connect(mWatcher, &QFileSystemWatcher::directoryChanged, this, [this] {
        if (!mSettle.isActive()) mFirstChange.start();
        if (mFirstChange.elapsed() < kLongestSettleMs) mSettle.start();
    });
    const int fd = HangupPipe();
    if (fd >= 0) {
        mNotifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        connect(mNotifier, &QSocketNotifier::activated, this, &ConfigurationWatch::ReadSignals);
    }
    TakeCurrentFiles();
}

ConfigurationWatch::~ConfigurationWatch() = default;

void ConfigurationWatch::TakeCurrentFiles() {
    for (const std::string& file : mFiles) mIdentities[file] = IdentityOf(file);
}

std::string ConfigurationWatch::IdentityOf(const std::string& file) const {
    struct stat status {};
    if (::stat((mDirectory + "/" + file).c_str(), &status) != 0) return "-";
    return std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino) + ":" +
           std::to_string(status.st_size) + ":" + std::to_string(status.st_mtim.tv_sec) + "." +
           std::to_string(status.st_mtim.tv_nsec);
}

void ConfigurationWatch::CheckFiles() {
    bool changed = false;
    for (const std::string& file : mFiles) changed |= IdentityOf(file) != mIdentities[file];
    if (changed) emit ReloadWanted(false);
}

void ConfigurationWatch::ReadSignals() {
    char bytes[64];
    bool hangup = false;
    while (::read(gSignalPipe[0], bytes, sizeof bytes) > 0) hangup = true;
    if (hangup) emit ReloadWanted(true);
}

}  // namespace pagora
