/*
 * Reads files whole and replaces several files as a group. The replacement runs in stages whose
 * order matters: write and sync each new file beside its target, let the caller's check look at
 * them, hard-link the old files to backup names, and only then rename the new ones into place.
 * Until the first rename the targets are untouched, so an earlier failure only has to delete the
 * temporaries; a later one also has to undo the renames already done.
 */
#include "tools/base/FileIo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/FileText.h"
#include "common/PrivateFile.h"
#include "tools/base/AdminError.h"

namespace pagora {

namespace {

std::string Reason() { return ErrnoReason(errno); }

// write may take fewer bytes than asked, so the rest is sent again from done; an interrupting
// signal only repeats the call. Empty bytes succeed without a write.
bool WriteAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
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
            // errno is read first, because the unlinks of the clean-up can overwrite it.
            const std::string reason = Reason();
            removeTemporaries();
            throw AdminError("Neben " + path + " kann keine Datei angelegt werden: " + reason +
                             ".");
        }
        temporaries.push_back(name);
        // The mode is set before any content goes in, and fsync puts the content on disk before a
        // rename can make it the real file.
        const bool written = (mode == kPrivateFileMode || ::fchmod(fd, mode) == 0) &&
                             WriteAll(fd, bytes) && ::fsync(fd) == 0;
        const std::string reason = Reason();
        if (::close(fd) != 0 || !written) {
            removeTemporaries();
            throw AdminError(path + " kann nicht geschrieben werden: " + reason + ".");
        }
    }
    if (check) {
        try {
            // The names come in the order of files, and no target has been touched yet, so a
            // throwing check costs only the temporaries.
            check(temporaries);
        } catch (...) {
            removeTemporaries();
            throw;
        }
    }
    // Two renames are not one step: keep the old files under a second name until all new
    // ones are in place, so that a failure half-way puts the old ones back.
    std::vector<std::string> backups(files.size());
    // Starts true, so that undoing a rename deletes a target only when link reported ENOENT, that
    // is, when there was no file before.
    std::vector<bool> hadOld(files.size(), true);
    for (std::size_t i = 0; i < files.size(); ++i) {
        std::string backup = files[i].path + ".old" + std::to_string(::getpid());
        ::unlink(backup.c_str());  // left by a run that died at this point
        // A hard link leaves the old file in place under its own name, so the target exists at
        // every moment up to the rename that replaces it.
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
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (::rename(temporaries[i].c_str(), files[i].path.c_str()) == 0) continue;
        const std::string reason = Reason();
        // Temporaries before i have already become their targets; only those from i on still exist
        // under their temporary names.
        for (std::size_t j = i; j < temporaries.size(); ++j) ::unlink(temporaries[j].c_str());
        for (std::size_t j = 0; j < i; ++j) {
            if (!hadOld[j]) {
                ::unlink(files[j].path.c_str());
            } else if (!backups[j].empty() &&
                       ::rename(backups[j].c_str(), files[j].path.c_str()) == 0) {
                // The rename used up the backup name, so removeBackups must skip it.
                backups[j].clear();
            }
        }
        removeBackups();
        throw AdminError(files[i].path + " kann nicht ersetzt werden: " + reason + ".");
    }
    removeBackups();
}

}  // namespace pagora
