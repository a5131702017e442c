// The file and sound points of pagora-admin check.

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <set>
#include <vector>

#include "admin/base/AdminError.h"
#include "admin/base/FileIo.h"
#include "admin/check/Checklist.h"
#include "admin/config/ConfigFiles.h"
#include "admin/scan/SoundCapture.h"
#include "common/Cp1252.h"
#include "common/FaultCommandRule.h"
#include "modem/ModemPort.h"
#include "plan/PlanLoader.h"
#include "settings/SystemSettings.h"

namespace pagora {

// Prints the checklist and works through its settings, file and sound points, reporting each
// finding as one line. CheckSettings has to run first, because it overwrites the fields of the
// options that later checks read, among them the audio device and the PIN file. CheckFiles loads
// the monitor file and the plan separately and compares their loops only when both could be read.
// CheckSound records for a few seconds and judges the level. Problems end up as entries in the
// shared Checklist, whose fault count grows with each Fault, and std::endl flushes each line so
// that it shows before the next slow step.
void Checklist::Line(const char* mark, const std::string& point, const std::string& detail) {
    mOut << mark << point << ": " << detail << std::endl;
}
void Checklist::Ok(const std::string& point, const std::string& detail) {
    Line("[ OK ]    ", point, detail);
}
void Checklist::Warning(const std::string& point, const std::string& detail) {
    Line("[WARNUNG] ", point, detail);
}
// Only this kind of line is counted: a run with nothing but warnings still leaves Faults() at 0.
void Checklist::Fault(const std::string& point, const std::string& detail) {
    ++mFaults;
    Line("[FEHLER]  ", point, detail);
}

namespace {

// What CanRead needs to judge a file for the service: the user id and all group ids, the primary
// group among them.
struct ServiceUser {
    std::string name;
    uid_t uid = 0;
    std::vector<gid_t> groups;
};

// An empty name means the real user of this process. An unknown user and a failed lookup both give
// nothing, so callers must cope without a user.
std::optional<ServiceUser> FindUser(const std::string& wanted) {
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    const int result =
        wanted.empty() ? ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found)
                       : ::getpwnam_r(wanted.c_str(), &entry, buffer.data(), buffer.size(), &found);
    if (result != 0 || found == nullptr) return std::nullopt;
    // The strings of the entry lie in the local buffer, so the name is copied out before the
    // function returns.
    ServiceUser user{found->pw_name, found->pw_uid, {}};
    int count = 64;
    user.groups.resize(static_cast<std::size_t>(count));
    // With too little room getgrouplist returns -1 and puts the needed number into count. A user
    // in 70 groups fails here with count at 70, and the second call then has space for all of
    // them.
    if (::getgrouplist(found->pw_name, found->pw_gid, user.groups.data(), &count) < 0) {
        user.groups.resize(static_cast<std::size_t>(count));
        ::getgrouplist(found->pw_name, found->pw_gid, user.groups.data(), &count);
    }
    // After a first call that succeeds, count is the real number, say 5 of the 64 slots. Without
    // this cut the 59 unused zeros would pass for group 0, and root's group files would seem
    // readable.
    user.groups.resize(static_cast<std::size_t>(count));
    return user;
}

// The mask drops the file type bits, so 0100640 becomes "0640". At most four octal digits remain,
// which fit the buffer with their terminator.
std::string Mode(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

// Follows the system's own order, in which the first matching class decides alone: owner, then
// group, then others. With mode 0604 a member of the file's group is refused, although strangers
// may read it.
bool CanRead(const ServiceUser& user, const struct stat& info) {
    if (user.uid == 0) return true;
    if (info.st_uid == user.uid) return (info.st_mode & S_IRUSR) != 0;
    if (std::find(user.groups.begin(), user.groups.end(), info.st_gid) != user.groups.end()) {
        return (info.st_mode & S_IRGRP) != 0;
    }
    return (info.st_mode & S_IROTH) != 0;
}

// The group's name, or its number when it has none.
std::string GroupName(gid_t gid) {
    // The returned entry lies in storage that a later call may overwrite, so its name is copied
    // into the result at once.
    const struct group* found = ::getgrgid(gid);
    return found != nullptr ? found->gr_name : std::to_string(gid);
}

// Present, readable by the service's user, neither readable nor writable by others. True when
// the file can be loaded next.
bool CheckAccess(const std::string& point, const std::string& path,
                 const std::optional<ServiceUser>& user, Checklist& list) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        list.Fault(point, path + " fehlt (pagora-admin write-config schreibt sie)");
        return false;
    }
    // stat has followed any symbolic link, so a link to a regular file passes. Directories, pipes
    // and devices stop here and are never handed to the loader.
    if (!S_ISREG(info.st_mode)) {
        list.Fault(point, path +
                              " ist keine gewöhnliche Datei: entfernen und mit pagora-admin "
                              "write-config neu schreiben");
        return false;
    }
    bool ok = true;
    // Without a known user this test is left out; CheckFiles has already reported the missing user
    // as a fault of its own.
    if (user && !CanRead(*user, info)) {
        list.Fault(point, path + " ist für den Benutzer " + user->name +
                              " des Dienstes nicht lesbar (Rechte " + Mode(info.st_mode) +
                              "): den Benutzer in die Gruppe der Datei aufnehmen (sudo adduser " +
                              user->name + " " + GroupName(info.st_gid) + ", dann neu anmelden)");
        ok = false;
    }
    // One line covers both bits and names the graver one: 0646 is called writable, 0644 readable.
    // The execute bit for others plays no part.
    if ((info.st_mode & (S_IROTH | S_IWOTH)) != 0) {
        list.Fault(point, path + " ist für andere " +
                              ((info.st_mode & S_IWOTH) != 0 ? "beschreibbar" : "lesbar") +
                              " (Rechte " + Mode(info.st_mode) +
                              "); sie enthält Namen und "
                              "Nummern: chmod o-rwx " +
                              path);
        ok = false;
    }
    if (ok) {
        list.Ok(point, path + " vorhanden, lesbar für " + (user ? user->name : "den Dienst") +
                           ", nicht für andere");
    }
    // True even after a permission fault: the contents are read by whoever runs the check, who
    // need not be the service's user, so their faults can be shown in the same run.
    return true;
}

}  // namespace

// A load error does not end this function: it is listed, and the values that settings holds by
// then are still copied, so that the later checks can run.
void CheckSettings(CheckOptions& options, Checklist& list) {
    const char* point = "Einstellungen";
    const std::string path = options.directory + "/" + kSystemSettingsFileName;
    SystemSettings settings;
    std::string error;
    if (!LoadSystemSettings(options.directory, settings, error)) {
        list.Fault(point, error +
                              " Die Einstellung in der TOML-Datei berichtigen und mit "
                              "pagora-admin write-config schreiben.");
        // Applied here by hand so that the environment still counts in the checks that follow when
        // the settings file does not load.
        ApplyEnvironmentOverrides(settings);
    } else if (::access(path.c_str(), F_OK) != 0) {
        // Loading also succeeds when there is no file, so its presence is asked separately. A
        // missing file is no fault, because the defaults apply.
        list.Ok(point, path + " fehlt: es gelten die Voreinstellungen");
    } else {
        list.Ok(point, path + " geladen");
    }
    if (!settings.onFailure.empty()) {
        // The same rule the monitor applies before each start of the command.
        const std::optional<ServiceUser> user = FindUser(options.user);
        // When the service's user is unknown, the command's ownership is judged against the user
        // running the check.
        const std::string problem =
            FaultCommandProblem(settings.onFailure, user ? user->uid : ::getuid());
        if (problem.empty()) {
            list.Ok("Störungsbefehl", settings.onFailure + " gehört root oder " +
                                          (user ? user->name : "dem Benutzer des Dienstes") +
                                          " und ist für niemanden sonst beschreibbar");
        } else {
            list.Fault("Störungsbefehl", problem);
        }
    }
    options.audioDevice = settings.audioDevice;
    options.simPinFile = settings.simPinFile;
    options.outputs = settings.outputs;
    options.expectedAlarms = settings.expectedAlarms;
    options.replies = settings.replies;
    options.doubleTone = settings.doubleTone;
    // The patterns are not part of the options: CheckModem later asks for its device paths by port
    // number alone, so they must be set before it runs.
    SetComDevicePatterns(settings.comDevices);
}

void CheckFiles(const CheckOptions& options, Checklist& list) {
    const std::optional<ServiceUser> user = FindUser(options.user);
    // The check goes on without a user; the files are then still tested for access by others and
    // for their contents.
    if (!user) {
        list.Fault("Benutzer des Dienstes",
                   "den Benutzer '" + options.user +
                       "' gibt es auf diesem Rechner nicht: --user mit dem Benutzer angeben, "
                       "unter dem der Dienst läuft (systemctl --user status pagora)");
    }

    const std::string monitorPath = MonitorFilePath(options.directory);
    std::optional<Configuration> monitor;
    if (CheckAccess("Überwachungsdatei", monitorPath, user, list)) {
        try {
            std::vector<std::string> notes;
            // When this throws, monitor stays empty and the comparison with the plan further down
            // is left out.
            monitor = ReadMonitorFile(options.directory, notes);
            list.Ok("Überwachungsdatei laden", std::to_string(monitor->loops.size()) +
                                                   " Schleife(n), Version " +
                                                   std::to_string(monitor->version));
            // Notes come from a load that succeeded, so they are warnings and do not raise the
            // fault count.
            for (const std::string& note : notes) list.Warning("Überwachungsdatei laden", note);
        } catch (const AdminError& error) {
            list.Fault("Überwachungsdatei laden",
                       std::string(error.what()) + " Mit pagora-admin write-config neu schreiben.");
        }
    }

    const std::string planPath = PlanFilePath(options.directory);
    std::optional<AlarmPlan> plan;
    if (CheckAccess("Alarmplan", planPath, user, list)) {
        try {
            AlarmPlan parsed;
            // Parsed into a local first: plan is set only after a full load, so a half-filled plan
            // never reaches the comparisons below.
            const PlanLoadResult result = ParsePlan(ReadWholeFile(planPath), parsed);
            if (result == PlanLoadResult::Loaded) {
                plan = parsed;
                list.Ok("Alarmplan laden", std::to_string(parsed.loops.size()) + " Schleife(n), " +
                                               std::to_string(parsed.groups.size()) +
                                               " Gruppe(n), COM-Port " +
                                               std::to_string(parsed.comPort));
            } else {
                list.Fault("Alarmplan laden", planPath +
                                                  " ist beschädigt oder hat eine andere "
                                                  "Version als 100: mit pagora-admin "
                                                  "write-config neu schreiben");
            }
        } catch (const AdminError& error) {
            list.Fault("Alarmplan laden",
                       std::string(error.what()) + " Mit pagora-admin write-config neu schreiben.");
        }
    }

    if (plan) {
        // Counts mentions, not groups: one missing group named by two loops gives two faults, each
        // naming the loop to correct.
        int missing = 0;
        for (const PlanLoop& loop : plan->loops) {
            for (const std::string& group : loop.groupNames) {
                if (plan->FindGroup(group) != nullptr) continue;
                ++missing;
                // Names are looked up in the Windows-1252 bytes of the files and turned into UTF-8
                // only for the output.
                list.Fault("Gruppen der Schleifen",
                           "Schleife '" + Cp1252ToUtf8(loop.name) + "' nennt die Gruppe '" +
                               Cp1252ToUtf8(group) +
                               "', die es nicht gibt: die Gruppe anlegen oder aus groups "
                               "streichen und mit pagora-admin write-config schreiben");
            }
        }
        if (missing == 0) list.Ok("Gruppen der Schleifen", "jede genannte Gruppe gibt es");
    }
    if (plan && monitor) {
        // Compared from the monitor's side, since a loop that it recognises and the plan lacks
        // would raise an alarm without any message being sent.
        int unplanned = 0;
        for (const LoopEntry& loop : monitor->loops) {
            if (plan->FindLoop(loop.name) != nullptr) continue;
            ++unplanned;
            list.Fault("Schleifen im Alarmplan", "Schleife '" + Cp1252ToUtf8(loop.name) +
                                                     "' löst Alarm aus, steht aber nicht im "
                                                     "Alarmplan: niemand bekommt eine SMS; "
                                                     "mit pagora-admin write-config beide "
                                                     "Dateien neu schreiben");
        }
        if (unplanned == 0) {
            list.Ok("Schleifen im Alarmplan", "jede erkannte Schleife steht im Alarmplan");
        }
    }
}

namespace {

// What to do about a sound device that does not open.
std::string SoundDeviceRemedy(const std::string& problem) {
    // A test for the beginning of the text, not for the word anywhere in it. It depends on the
    // wording SoundCapture::Open returns: if that changes, a busy device gets the advice for a
    // wrong device name.
    if (problem.rfind("belegt", 0) == 0) {
        return "das andere Programm beenden (fuser -v /dev/snd/*) oder über den Soundserver "
               "aufnehmen (audio_device = \"default\")";
    }
    return "'audio_device' in [system] nennt kein Aufnahmegerät dieses Rechners: 'arecord -L' "
           "zeigt die Geräte; ist die Soundkarte eingesteckt?";
}

}  // namespace

void CheckSound(const CheckOptions& options, Checklist& list) {
    const std::string device = CaptureDeviceName(options.audioDevice);
    const std::string point = "Tonquelle '" + device + "'";
    SoundCapture capture;
    if (const std::string problem = capture.Open(device); !problem.empty()) {
        list.Fault(point, problem + ": " + SoundDeviceRemedy(problem));
        return;
    }
    std::vector<std::int16_t> samples;
    // The target is a number of samples, not a time: with the default of 3 seconds, three times
    // kCaptureRate.
    const std::size_t wanted = static_cast<std::size_t>(options.soundSeconds) * kCaptureRate;
    // A device that delivers nothing at all must not hold the check up.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(options.soundSeconds + 2);
    std::string error;
    // Ends with enough samples or at the deadline, 5 s for a 3 s recording. A Read that succeeds
    // without adding samples just leads to another pass. The steady clock keeps a change of the
    // system time from stretching or cutting the wait.
    while (samples.size() < wanted && std::chrono::steady_clock::now() < deadline) {
        if (!capture.Read(samples, 200, error)) {
            list.Fault(point, "Aufnahme bricht ab: " + error +
                                  ": Soundserver prüfen (pactl info) und Gerät neu einstecken, "
                                  "dann erneut prüfen");
            return;
        }
    }
    if (samples.size() < wanted) {
        list.Fault(point, "liefert in " + std::to_string(options.soundSeconds + 2) + " s nur " +
                              std::to_string(samples.size()) +
                              " Abtastwerte: das Gerät nimmt nicht auf; den Soundserver neu "
                              "starten (systemctl --user restart pipewire pulseaudio) oder ein "
                              "anderes Gerät in 'audio_device' wählen (arecord -L)");
        return;
    }
    const SoundLevel level = MeasureLevel(samples.data(), samples.size());
    // Marks pure digital silence: even a single 16-bit sample of 1 peaks at about -90 dBFS, so a
    // level this low can only come from zeros.
    if (level.peakDbfs <= -200.0) {
        list.Fault(point,
                   "liefert nur Stille (jeder Abtastwert 0): ist der Empfänger "
                   "angeschlossen und der Aufnahmeeingang gewählt?");
        return;
    }
    char text[160];
    std::snprintf(text, sizeof text, "Pegel über %d s: %.1f dBFS (Spitze %.1f dBFS)",
                  options.soundSeconds, level.rmsDbfs, level.peakDbfs);
    // Clipping and a low level are only warnings, since the device does record. Quietness is
    // judged by the peak, not the average, so pauses between sounds do not make a good level look
    // too low.
    if (level.clipped) {
        list.Warning(point, std::string(text) + ", übersteuert: Aufnahmepegel senken");
    } else if (level.peakDbfs < kQuietDbfs) {
        list.Warning(point, std::string(text) + ", sehr leise: Aufnahmepegel anheben");
    } else {
        list.Ok(point, text);
    }
}

}  // namespace pagora
