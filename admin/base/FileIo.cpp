#include "admin/base/FileIo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "admin/base/AdminError.h"
#include "common/FileText.h"
#include "common/PrivateFile.h"

namespace pagora {

namespace {

std::string Reason() { return ErrnoReason(errno); }

// fsync on the directory of every file, each directory once. Empty when all are synced, else
// the first that could not be and why: "<directory>: <reason>".
std::string SyncDirectories(const std::vector<ReplacedFile>& files) {
    std::vector<std::string> done;
    std::string failed;
    for (const ReplacedFile& file : files) {
        const std::size_t slash = file.path.rfind('/');
        const std::string directory = slash == std::string::npos ? "."
                                      : slash == 0               ? "/"
                                                                 : file.path.substr(0, slash);
        if (std::find(done.begin(), done.end(), directory) != done.end()) continue;
        done.push_back(directory);
        if (!SyncDirectory(directory) && failed.empty()) failed = directory + ": " + Reason();
    }
    return failed;
}

}  // namespace

std::string ReadWholeFile(const std::string& path) {
    std::string bytes;
    int error = 0;
    switch (ReadFileText(path, bytes, error)) {
        case FileRead::Ok:
            return bytes;
        case FileRead::OpenFailed:
            throw AdminError(path + " kann nicht geöffnet werden: " + ErrnoReason(error) + ".");
        case FileRead::ReadFailed:
            break;
    }
    throw AdminError(path + " kann nicht gelesen werden: " + ErrnoReason(error) + ".");
}

void ReplaceFiles(const std::vector<ReplacedFile>& files,
                  const std::function<void(const std::vector<std::string>&)>& check) {
    std::vector<std::string> temporaries;
    auto removeTemporaries = [&temporaries] {
        for (const auto& name : temporaries) ::unlink(name.c_str());
    };
    for (const auto& [path, bytes, mode] : files) {
        // Private from the start: the files hold members' names and numbers.
        std::string name;
        const int fd = CreatePrivateTemporary(path, name);
        if (fd < 0) {
            const std::string reason = Reason();
            removeTemporaries();
            throw AdminError("Neben " + path + " kann keine Datei angelegt werden: " + reason +
                             ".");
        }
        temporaries.push_back(name);
        const bool written = (mode == kPrivateFileMode || ::fchmod(fd, mode) == 0) &&
                             WriteFully(fd, bytes) && ::fsync(fd) == 0;
        const std::string reason = Reason();
        if (::close(fd) != 0 || !written) {
            removeTemporaries();
            throw AdminError(path + " kann nicht geschrieben werden: " + reason + ".");
        }
    }
    if (check) {
        try {
            check(temporaries);
        } catch (...) {
            removeTemporaries();
            throw;
        }
    }
    // Two renames are not one step: keep the old files under a second name until all new
    // ones are in place, so that a failure half-way puts the old ones back.
    std::vector<std::string> backups(files.size());
    std::vector<bool> hadOld(files.size(), true);
    for (std::size_t i = 0; i < files.size(); ++i) {
        std::string backup = files[i].path + ".old" + std::to_string(::getpid());
        ::unlink(backup.c_str());  // left by a run that died at this point
        if (::link(files[i].path.c_str(), backup.c_str()) == 0) {
            backups[i] = std::move(backup);
        } else if (errno == ENOENT) {
            hadOld[i] = false;
        }
    }
    auto removeBackups = [&backups] {
        for (const auto& name : backups) {
            if (!name.empty()) ::unlink(name.c_str());
        }
    };
    // In the given order: a crash between two renames (nothing puts the old files back then)
    // leaves a later file new only beside new earlier ones.
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (::rename(temporaries[i].c_str(), files[i].path.c_str()) == 0) continue;
        const std::string reason = Reason();
        for (std::size_t j = i; j < temporaries.size(); ++j) ::unlink(temporaries[j].c_str());
        for (std::size_t j = 0; j < i; ++j) {
            if (!hadOld[j]) {
                ::unlink(files[j].path.c_str());
            } else if (!backups[j].empty() &&
                       ::rename(backups[j].c_str(), files[j].path.c_str()) == 0) {
                backups[j].clear();
            }
        }
        removeBackups();
        SyncDirectories(files);
        throw AdminError(files[i].path + " kann nicht ersetzt werden: " + reason + ".");
    }
    removeBackups();
    // The file contents are on the disk already; the renames are only once their directory is.
    if (const std::string failed = SyncDirectories(files); !failed.empty()) {
        throw AdminError("Die neuen Dateien sind ersetzt, aber nicht sicher auf dem Datenträger (" +
                         failed + "). Bitte 'pagora-admin write-config' wiederholen.");
    }
}

}  // namespace pagora
