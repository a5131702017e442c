/*
 * Decides whether the fault command may be started and, if not, words the reason as a German
 * sentence. FaultCommandProblem resolves the links, tests the file's type, owner and write bits,
 * then has AncestorProblem put each directory up to the root to DirectoryProblem. An empty string
 * means no objection at every level, and the first objection found is the one reported.
 */
#include "common/FaultCommandRule.h"

#include <pwd.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include "common/FileText.h"

namespace pagora {

namespace {

// Falls back to the number when the lookup fails or finds nobody: getpwuid_r returns 0 with a null
// result for an unknown user, so both must be tested. The name lies in the local buffer and is
// copied into the returned string before the buffer goes.
std::string OwnerName(uid_t uid) {
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
        return found->pw_name;
    }
    return std::to_string(uid);
}

std::string Mode(mode_t mode) {
    char text[8];
    // The mask drops the file type and keeps the setuid, setgid and sticky bits: 0100775 is shown
    // as 0775.
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

bool TrustedOwner(uid_t owner, uid_t monitorUser) { return owner == 0 || owner == monitorUser; }

// Why someone other than root or the monitor's user could swap what lies in `directory`;
// empty when no one can.
std::string DirectoryProblem(const std::string& program, const std::filesystem::path& directory,
                             uid_t monitorUser) {
    struct stat info {};
    if (::stat(directory.c_str(), &info) != 0) return {};  // the file's own check tells
    const std::string head = "Der Störungsbefehl " + program +
                             " wird nicht gestartet: sein Verzeichnis " + directory.string();
    if (!TrustedOwner(info.st_uid, monitorUser)) {
        return head + " gehört dem Benutzer " + OwnerName(info.st_uid) +
               ", der das Programm dort austauschen kann. Bitte den Befehl in ein Verzeichnis von "
               "root legen (etwa /usr/local/bin) und on_failure darauf setzen.";
    }
    // In a sticky directory only root and the owners of the entry or of the directory may rename
    // or remove an entry. So 1777 passes here, while 0777 and 0775 are refused.
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (info.st_mode & S_ISVTX) == 0) {
        return head + " ist für " + ((info.st_mode & S_IWOTH) != 0 ? "alle" : "seine Gruppe") +
               " beschreibbar (Rechte " + Mode(info.st_mode) +
               "), die das Programm dort austauschen können. Bitte 'sudo chmod go-w " +
               directory.string() + "' ausführen oder den Befehl nach /usr/local/bin legen.";
    }
    return {};
}

std::string AncestorProblem(const std::string& program, std::filesystem::path directory,
                            uid_t monitorUser) {
    // Whoever can write in a higher directory can rename the one below and put another in its
    // place, so checking the lowest alone is not enough. For /usr/local/bin the walk takes
    // /usr/local/bin, /usr/local, /usr and /.
    for (;;) {
        if (std::string problem = DirectoryProblem(program, directory, monitorUser);
            !problem.empty()) {
            return problem;
        }
        // The parent of / is / again, so without this test the loop would not end. It stands after
        // the check so that the root itself is examined too.
        if (!directory.has_relative_path()) return {};
        directory = directory.parent_path();
    }
}

}  // namespace

std::string FaultCommandProblem(const std::string& program, uid_t monitorUser) {
    const std::string head = "Der Störungsbefehl " + program + " wird nicht gestartet: ";
    // A relative path would depend on the working directory of whichever program asks. The test
    // for empty must come first, since front() needs a character.
    if (program.empty() || program.front() != '/') {
        return "Der Störungsbefehl '" + program +
               "' wird nicht gestartet: on_failure muss ein absoluter Pfad sein. Bitte den vollen "
               "Pfad eintragen und mit 'pagora-admin write-config' schreiben.";
    }
    std::error_code error;
    // Follows all links, so the tests below look at the file that would really run. With the
    // error_code argument a missing file is reported as a sentence instead of an exception.
    const std::filesystem::path real = std::filesystem::canonical(program, error);
    if (error) {
        return head + "er ist nicht zu öffnen (" + ErrnoReason(error.value()) +
               "). Bitte den Pfad in on_failure prüfen.";
    }
    struct stat info {};
    if (::stat(real.c_str(), &info) != 0) {
        return head + "er ist nicht zu öffnen (" + ErrnoReason(errno) +
               "). Bitte den Pfad in on_failure prüfen.";
    }
    if (!S_ISREG(info.st_mode)) {
        return head + "er ist keine gewöhnliche Datei. on_failure muss ein Programm nennen.";
    }
    // Names both paths when a link is involved. The chown and chmod advice uses the resolved path,
    // where the change is needed.
    const std::string named =
        real.string() == program ? program : program + " (" + real.string() + ")";
    if (!TrustedOwner(info.st_uid, monitorUser)) {
        return "Der Störungsbefehl " + named + " wird nicht gestartet: er gehört dem Benutzer " +
               OwnerName(info.st_uid) +
               "; gestartet wird nur ein Programm von root oder dem Benutzer des Monitors. Bitte "
               "'sudo chown root: " +
               real.string() + "' ausführen.";
    }
    // For the file itself the sticky bit is no excuse, unlike for directories: 0755 passes, 0775
    // is reported for the group and 0777 for everyone.
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return "Der Störungsbefehl " + named + " wird nicht gestartet: er ist für " +
               ((info.st_mode & S_IWOTH) != 0 ? "alle" : "seine Gruppe") +
               " beschreibbar (Rechte " + Mode(info.st_mode) +
               "); gestartet wird nur ein Programm, das niemand sonst ändern kann. Bitte 'sudo "
               "chmod go-w " +
               real.string() + "' ausführen.";
    }
    // The link as written and the file it leads to: whoever may change either directory could
    // put another program in its place.
    if (std::string problem = AncestorProblem(program, real.parent_path(), monitorUser);
        !problem.empty()) {
        return problem;
    }
    // Takes the parent before resolving, which gives the directory that holds the link. Resolving
    // the whole program path would lead to the target's directory again.
    const std::filesystem::path linkDirectory =
        std::filesystem::canonical(std::filesystem::path(program).parent_path(), error);
    // Without a link elsewhere both directories are the same, and that one has just been checked.
    if (!error && linkDirectory != real.parent_path()) {
        return AncestorProblem(program, linkDirectory, monitorUser);
    }
    return {};
}

}  // namespace pagora
