/*
 * Builds the report of the last days from the data directory and the service's journal and prints
 * it as text or JSON. The period is settled first, because the journalctl query is bounded by it;
 * then the directory's files and the journal are added to one WeekReport, which is formatted at
 * the end. The journal comes from a saved file or from a journalctl child process read through a
 * pipe. An unreadable saved file ends the command, while a failing journalctl only leaves its
 * reason in the report.
 */
#include "admin/commands/ReportCommands.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <memory>

#include "admin/base/AdminError.h"
#include "admin/commands/DirOption.h"
#include "admin/report/WeekReport.h"
#include "common/FileText.h"
#include "common/LocalTime.h"
#include "common/Spawn.h"

// POSIX leaves this declaration to the program; the child started below gets this process's
// environment through it.
extern char** environ;

namespace pagora {

namespace {

constexpr int kSecondsPerDay = 86400;

struct ReportOptions {
    int days = 7;
    bool json = false;
    std::string journal;
    std::string until;
    DirOption dir;
};

// "2026-12-14" (the end of that day) or "2026-12-14T07:00", local time.
std::time_t ParseUntil(const std::string& text) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0;
    char tail = 0;
    // The last %c catches trailing text: "2026-12-14T07:00x" fills six fields and is refused, as
    // is "2026-12-14T07" with four. Three fields mean a day alone, five a day with its time.
    const int read = std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d%c", &year, &month, &day, &hour,
                                 &minute, &tail);
    const bool dayOnly = read == 3;
    if (!(dayOnly || read == 5) || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 ||
        minute > 59) {
        throw AdminError("--until \"" + text +
                         "\" ist kein Zeitpunkt wie 2026-12-14 oder 2026-12-14T07:00.");
    }
    // A day counts to its end.
    return LocalMoment({year, month, dayOnly ? day + 1 : day, hour, minute, 0})
        .value_or(static_cast<std::time_t>(-1));
}

ReportPeriod PeriodOf(const ReportOptions& options) {
    ReportPeriod period;
    period.days = options.days;
    period.until = options.until.empty() ? std::time(nullptr) : ParseUntil(options.until);
    // Days of the calendar, not of 24 hours: a week across the change of the clocks still
    // begins at the same hour.
    CivilDateTime parts = LocalDateTimeOf(period.until).value_or(CivilDateTime{1900, 1, 0});
    // An end of 14 December 07:00 with 7 days begins on 7 December 07:00. Early in a month the day
    // turns zero or negative, which LocalMoment has to carry back.
    parts.day -= options.days;
    period.from = LocalMoment(parts).value_or(static_cast<std::time_t>(-1));
    // Keeps the period from being empty or reversed when a conversion failed; here days do count
    // as 86400 s. The largest product, 366 days, is 31,622,400 and fits an int.
    if (period.from >= period.until) period.from = period.until - options.days * kSecondsPerDay;
    return period;
}

// The form journalctl takes for --since and --until, which it reads as local time like the
// period's bounds.
std::string JournalTime(std::time_t when) { return FormatLocalTime(when, "%Y-%m-%d %H:%M:%S"); }

// The service's journal of the period through journalctl; false with the reason when there is
// none to read.
bool ReadServiceJournal(const ReportPeriod& period, std::string& text, std::string& problem) {
    std::string program;
    for (const char* candidate : {"/usr/bin/journalctl", "/bin/journalctl"}) {
        if (::access(candidate, X_OK) == 0) {
            program = candidate;
            break;
        }
    }
    if (program.empty()) {
        problem = "journalctl fehlt; ein gespeichertes Journal mit --journal DATEI angeben";
        return false;
    }
    // "-o cat" prints the bare messages, the same form the help of --journal asks for in a saved
    // file. "-q" and "--no-pager" keep journalctl's own hints and a pager out of the text.
    std::vector<std::string> argv = {program,   "--user",
                                     "-u",      "pagora",
                                     "-o",      "cat",
                                     "-q",      "--no-pager",
                                     "--since", JournalTime(period.from),
                                     "--until", JournalTime(period.until)};
    std::vector<char*> pointers;
    // The pointers lead into argv's strings, so argv must stay unchanged until the child is
    // started; the list ends with a null pointer.
    for (std::string& word : argv) pointers.push_back(word.data());
    pointers.push_back(nullptr);
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        problem = "keine Pipe für journalctl (" + ErrnoReason(errno) + ")";
        return false;
    }
    pid_t pid = -1;
    // The child's output goes into the write end. The parent closes its own copy right afterwards,
    // on success and failure alike: while it stayed open, the loop below would never see the end
    // of the data.
    const int error = SpawnChild(pid, program, pointers.data(), environ, fds[1]);
    ::close(fds[1]);
    if (error != 0) {
        ::close(fds[0]);
        problem = "journalctl konnte nicht gestartet werden (" + ErrnoReason(error) + ")";
        return false;
    }
    char buffer[65536];
    // The pipe is emptied before waitpid: a child with more output than the pipe holds would block
    // on writing, and waiting for it first would hang both.
    while (true) {
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        problem =
            "journalctl --user -u pagora endete mit einem Fehler; unter dem Benutzer des "
            "Dienstes aufrufen oder --journal DATEI angeben";
        // What arrived before the failure is discarded, so that no partial journal passes for a
        // whole one.
        text.clear();
        return false;
    }
    return true;
}

}  // namespace

void RegisterReportCommand(CLI::App& app) {
    auto* command = app.add_subcommand(
        "report",
        "Bericht der letzten Tage: Alarmierungen je Schleife, Senderläufe, Störungen nach Art, "
        "Probealarme und Empfang der Modems");
    auto options = std::make_shared<ReportOptions>();
    command->add_option("--days", options->days, "So viele Tage bis heute (Voreinstellung: 7)")
        ->check(CLI::Range(1, 366));
    command->add_flag("--json", options->json, "Als JSON für Programme ausgeben");
    command->add_option("--journal", options->journal,
                        "Ein gespeichertes Journal lesen (journalctl --user -u pagora -o cat) "
                        "statt journalctl aufzurufen");
    command->add_option("--until", options->until,
                        "Bericht bis zu diesem Zeitpunkt statt bis jetzt: 2026-12-14 (bis "
                        "Tagesende) oder 2026-12-14T07:00");
    options->dir.Add(command,
                     "Verzeichnis von PagoraLog.txt und den Sendeprotokollen "
                     "(Voreinstellung: das Datenverzeichnis der Installation, /opt/pagora beim "
                     "Paket)");
    command->callback([options] {
        WeekReport report;
        report.period = PeriodOf(*options);
        AddDirectory(options->dir.Get(), report);
        std::string journal;
        // A file the operator named must be readable, or the command fails. With journalctl the
        // report goes out even without a journal, carrying the reason in journalProblem.
        if (!options->journal.empty()) {
            int error = 0;
            if (ReadFileText(options->journal, journal, error) != FileRead::Ok) {
                throw AdminError("Das Journal " + options->journal +
                                 " kann nicht gelesen werden (" + ErrnoReason(error) + ").");
            }
            report.journalSource = options->journal;
        } else if (ReadServiceJournal(report.period, journal, report.journalProblem)) {
            report.journalSource = "journalctl --user -u pagora";
        }
        // The source is set only after a successful read, so a journal that was read but is empty
        // is still added, and a failed one is not.
        if (report.journalSource) AddJournal(journal, report);
        std::cout << (options->json ? FormatReportJson(report) : FormatReportText(report))
                  << std::flush;
    });
}

}  // namespace pagora
