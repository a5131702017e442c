// The rules a configuration must meet before we write it: what the monitor's loader, the
// sender's command line and the plan's lookups by name would otherwise get wrong, and what an
// operator gets wrong without noticing (members left out at the alarm).

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <set>
#include <tuple>

#include "admin/config/ReplyConfig.h"
#include "admin/config/TomlConfig.h"
#include "common/Cp1252.h"
#include "common/FormatConstants.h"
#include "common/LocalTime.h"
#include "common/Scrambler.h"
#include "common/Zvei.h"
#include "detector/Configuration.h"
#include "detector/DoubleToneDetector.h"
#include "settings/DoubleToneSettings.h"

namespace pagora {

namespace {

// The receiver's audio carries nothing useful above this; a larger value is a typing error.
inline constexpr std::int32_t kMaxToneHz = 4000;
// Below this, networks that confirm after a second log every SMS as unconfirmed.
inline constexpr std::int32_t kAdvisedWaitMs = 3000;
// Lower bound for 'restart_period_ms': 1000 passes, 999 is refused.
inline constexpr std::int32_t kMinRestartPeriodMs = 1000;
// How far ahead WarnPeriodEnd looks for a period that is about to end.
inline constexpr int kPeriodWarningDays = 30;

// Names are held in Windows-1252 while messages are UTF-8, so a name has to pass through here
// before it goes into a sentence.
std::string Shown(const std::string& cp1252) { return "'" + Cp1252ToUtf8(cp1252) + "'"; }

// Builds entry keys such as "loop.2". The index counts from 0, whereas the positions shown in
// messages count from 1.
std::string Key(const char* table, std::size_t index) {
    return std::string(table) + "." + std::to_string(index);
}

// One run of the rules over one configuration. What cannot work goes through Refuse into the
// shared ConfigProblems; what merely deserves attention goes through Warn into `mWarnings`.
// Configuration and problems are held by reference and must outlive the object. Check is meant to
// run once per object, because the warnings add up.
class Rules {
public:
    Rules(const AdminConfig& config, ConfigProblems& problems, std::time_t now)
        : mConfig(config), mProblems(problems), mNow(now) {}

    // The order matters. Group names are gathered before the loops that refer to them, and the
    // groups in use are known before CheckGroup asks for them. Refuse also stays silent on an
    // entry that already has a problem, so the earlier check decides which sentence the operator
    // sees.
    std::vector<std::string> Check() {
        CheckSettings();
        if (mConfig.loops.size() > static_cast<std::size_t>(kMaxLoops)) {
            // The empty key stands for no entry: Refuse does not look for an earlier problem, and
            // the sentence does not hide later ones.
            Refuse("", "Es gibt " + std::to_string(mConfig.loops.size()) +
                           " Schleifen; m\xC3\xB6glich sind h\xC3\xB6"
                           "chstens " +
                           std::to_string(kMaxLoops) + ".");
        }
        std::set<std::string> groupNames;
        for (std::size_t g = 0; g < mConfig.groups.size(); ++g) {
            const AdminGroup& group = mConfig.groups[g];
            CheckName(group.name, "Gruppe", Key("group", g));
            // Names are compared byte by byte, so "Nord" and "nord" are two groups. The later of
            // two equal ones gets the complaint.
            if (!groupNames.insert(group.name).second) {
                Refuse(Key("group", g),
                       "Zwei Gruppen hei\xC3\x9F"
                       "en " +
                           Shown(group.name) + ".");
            }
        }
        std::set<std::string> loopNames, usedGroups;
        for (std::size_t l = 0; l < mConfig.loops.size(); ++l) {
            const AdminLoop& loop = mConfig.loops[l];
            CheckLoop(loop, l);
            // Both files are joined by loop name, so two loops of one name could not be told apart
            // when they are read.
            if (!loopNames.insert(loop.name).second) {
                Refuse(Key("loop", l),
                       "Zwei Schleifen hei\xC3\x9F"
                       "en " +
                           Shown(loop.name) + ".");
            }
            for (std::size_t i = 0; i < loop.groups.size(); ++i) {
                // Noted before the test below, so a group counts as used even if its loop is
                // refused for something else.
                usedGroups.insert(loop.groups[i]);
                if (groupNames.count(loop.groups[i]) == 0 && AllGroupNamesRead()) {
                    Refuse(Key("loop", l) + ".groups." + std::to_string(i),
                           "Schleife " + Shown(loop.name) + ": die Gruppe " +
                               Shown(loop.groups[i]) + " gibt es nicht" + KnownGroups() + ".");
                }
            }
        }
        // Runs after all loops were checked one by one: a loop already refused as a whole, for its
        // name or its number of tones, is then left out of the comparison.
        RefuseSameTones();
        CheckDoubleTone();
        for (std::size_t g = 0; g < mConfig.groups.size(); ++g) {
            CheckGroup(mConfig.groups[g], g, usedGroups.count(mConfig.groups[g].name) > 0);
        }
        return mWarnings;
    }

private:
    // The siren's pairs and the loops that wait for them: every pair in the radio band, no two
    // that one double tone could match both, and only signals of the table kept silent.
    void CheckDoubleTone() {
        const std::int32_t tolerance = mConfig.doubleToneToleranceHz;
        const std::string toleranceKey = std::string("detector.") + kDoubleToneToleranceKey;
        // The check goes on after a refusal; the clamped value further down stands in for the bad
        // one.
        if (tolerance < 0 || tolerance > kDoubleToneMaxToleranceHz) {
            Refuse(toleranceKey, std::string("'") + kDoubleToneToleranceKey + "' muss von 0 bis " +
                                     std::to_string(kDoubleToneMaxToleranceHz) +
                                     " Hz sein (0: die Toleranz jedes Tons), nicht " +
                                     std::to_string(tolerance) + ".");
        }
        std::vector<DoubleToneSignal> changes;
        // Turns false as soon as one pair is unreadable, out of band or made of two equal tones.
        // The comparison of pairs is then skipped, as it would judge wrong frequencies.
        bool pairsFit = true;
        for (std::size_t p = 0; p < mConfig.doubleTonePairs.size(); ++p) {
            const AdminDoubleTonePair& pair = mConfig.doubleTonePairs[p];
            const std::string key = Key("double_tone", p);
            if (mProblems.Covers(key)) {
                pairsFit = false;
                continue;
            }
            const std::string shown = "[[double_tone]] '" + pair.name + "'";
            const bool inBand =
                pair.firstHz >= kDoubleToneLowestHz && pair.firstHz <= kDoubleToneHighestHz &&
                pair.secondHz >= kDoubleToneLowestHz && pair.secondHz <= kDoubleToneHighestHz;
            if (!inBand) {
                Refuse(key, shown + ": die T\xC3\xB6ne m\xC3\xBCssen zwischen " +
                                std::to_string(kDoubleToneLowestHz) + " und " +
                                std::to_string(kDoubleToneHighestHz) + " Hz liegen (" +
                                std::to_string(pair.firstHz) + " und " +
                                std::to_string(pair.secondHz) + " Hz).");
            } else if (pair.firstHz == pair.secondHz) {
                Refuse(key, shown + ": die zwei T\xC3\xB6ne m\xC3\xBCssen verschieden sein.");
            }
            pairsFit = pairsFit && inBand && pair.firstHz != pair.secondHz;
            // A pair refused just above is still added, so that its name is offered to the table
            // against which 'silent_signals' is checked.
            changes.push_back({pair.name, pair.firstHz, pair.secondHz});
        }
        // Clamping keeps a refused tolerance out of the options: -5 becomes 0, and a value above
        // the maximum becomes the maximum.
        const DoubleToneOptions options =
            MakeDoubleToneOptions(changes, std::clamp(tolerance, 0, kDoubleToneMaxToleranceHz));
        if (pairsFit) RefuseClosePairs(options);
        for (std::size_t l = 0; l < mConfig.loops.size(); ++l) {
            const AdminLoop& loop = mConfig.loops[l];
            const std::string key = Key("loop", l) + ".silent_signals";
            // Without 'double_tone' the list has no effect, so its names are not looked at either.
            if (!loop.silentSignals.empty() && !loop.doubleTone) {
                Refuse(key, "Schleife " + Shown(loop.name) +
                                ": 'silent_signals' gilt nur mit 'double_tone = true'.");
                continue;
            }
            for (const std::string& name : loop.silentSignals) {
                // Names must match a signal of the table exactly, whether it came from a
                // [[double_tone]] entry or was already there.
                const bool known =
                    std::any_of(options.table.begin(), options.table.end(),
                                [&name](const DoubleToneSignal& s) { return s.name == name; });
                if (!known) {
                    std::string names;
                    for (const DoubleToneSignal& s : options.table) {
                        names += (names.empty() ? "" : ", ") + s.name;
                    }
                    // The names of a loop share one key, so once the first unknown one is refused,
                    // Refuse passes over the others.
                    Refuse(key, "Schleife " + Shown(loop.name) + ": das Sirenensignal '" + name +
                                    "' in 'silent_signals' gibt es nicht (bekannt: " + names +
                                    ").");
                }
            }
        }
    }

    // Two pairs that one double tone could match both: each tone of one within the sum of
    // both tolerances of a tone of the other.
    void RefuseClosePairs(const DoubleToneOptions& options) {
        // Built only to be asked for its tolerances, so that this rule uses the same widths as the
        // detection itself.
        const DoubleToneDetector detector(options);
        const auto near = [&detector](int a, int b) {
            // The limit itself counts as near. With a tolerance of 10 Hz for both tones, 20 Hz
            // apart is near and 21 Hz is not.
            return std::abs(a - b) <= detector.ToleranceHz(a) + detector.ToleranceHz(b);
        };
        const std::vector<DoubleToneSignal>& table = options.table;
        for (std::size_t j = 0; j < table.size(); ++j) {
            // With i below j two signals meet once, and none is compared with itself.
            for (std::size_t i = 0; i < j; ++i) {
                const DoubleToneSignal& a = table[i];
                const DoubleToneSignal& b = table[j];
                // Tested straight and crossed, because the order of the two tones makes no
                // difference: 1000 + 1300 Hz and 1300 + 1000 Hz are the same double tone.
                const bool close = (near(a.firstHz, b.firstHz) && near(a.secondHz, b.secondHz)) ||
                                   (near(a.firstHz, b.secondHz) && near(a.secondHz, b.firstHz));
                if (!close) continue;
                // The later signal of the table is tried first as the entry to blame.
                Refuse(OperatorPairKey(b.name, a.name),
                       "die Sirenensignale '" + a.name + "' (" + std::to_string(a.firstHz) + " + " +
                           std::to_string(a.secondHz) + " Hz) und '" + b.name + "' (" +
                           std::to_string(b.firstHz) + " + " + std::to_string(b.secondHz) +
                           " Hz) liegen n\xC3\xA4her beieinander als ihre Toleranzen; ein "
                           "Doppelton w\xC3\xBCrde beide treffen.");
            }
        }
    }

    // The [[double_tone]] entry that brought one of the two names, for its line.
    std::string OperatorPairKey(const std::string& first, const std::string& second) const {
        for (const std::string& name : {first, second}) {
            for (std::size_t p = 0; p < mConfig.doubleTonePairs.size(); ++p) {
                if (mConfig.doubleTonePairs[p].name == name) return Key("double_tone", p);
            }
        }
        // Neither signal comes from a [[double_tone]] entry, so the complaint goes to the
        // tolerance setting.
        return std::string("detector.") + kDoubleToneToleranceKey;
    }

    // What cannot work, said once per entry; an entry whose value could not be read is not
    // judged by its stand-in.
    void Refuse(const std::string& key, const std::string& text) const {
        // An entry counts as judged when it or one it belongs to has a problem: after a refusal at
        // "loop.2", nothing more is added for "loop.2.tones.0". The method can be const although
        // it records something, because `mProblems` is a reference.
        if (!key.empty() && mProblems.Covers(key)) return;
        const auto line = mConfig.source.lines.find(key);
        mProblems.Add(key, line == mConfig.source.lines.end() ? 0 : line->second,
                      mConfig.source.Prefix(key) + text);
    }

    // A loop's groups can be judged only when every group's name was read.
    bool AllGroupNamesRead() const {
        // Refusals from Check's own name tests count too, so an empty or repeated group name also
        // suspends the search for unknown groups.
        for (std::size_t g = 0; g < mConfig.groups.size(); ++g) {
            if (mProblems.Covers(Key("group", g))) return false;
        }
        // A problem with the bare key "group" already covers every "group.N" above. This test
        // matters when the list of groups is empty.
        return !mProblems.Covers("group");
    }

    // "21534" for the ZVEI code, else the frequencies.
    static std::string TonesText(const std::vector<AdminTone>& tones) {
        std::vector<int> frequencies;
        bool plain = true;
        for (const AdminTone& tone : tones) {
            frequencies.push_back(tone.frequency);
            plain = plain && !tone.altFrequency;
        }
        // A code has no way to show an alternative frequency, so a single one is enough to list
        // the tones instead, for example "1060/970, 1160".
        if (plain) {
            if (const std::optional<std::string> code = ZveiCodeOf(frequencies)) {
                return "Code " + *code;
            }
        }
        std::string text;
        for (const AdminTone& tone : tones) {
            text += (text.empty() ? "" : ", ") + std::to_string(tone.frequency);
            if (tone.altFrequency) text += "/" + std::to_string(*tone.altFrequency);
        }
        return "T\xC3\xB6ne " + text + " Hz";
    }

    // Whether the detector takes a tone sent for the one as the other: a frequency of the one
    // (main or alternative) within the tolerance of one of the other's.
    bool SameTone(const AdminTone& a, const AdminTone& b) const {
        // A missing alternative is replaced by the main frequency, which merely repeats a
        // comparison. The distance must be strictly below the tolerance: at 20 Hz, 1060 and 1079
        // are the same tone, 1060 and 1080 are not. The test for equality keeps identical tones
        // equal when the tolerance is 0.
        const std::int32_t tolerance = Setting("frequency_tolerance");
        for (std::int32_t fa : {a.frequency, a.altFrequency.value_or(a.frequency)}) {
            for (std::int32_t fb : {b.frequency, b.altFrequency.value_or(b.frequency)}) {
                if (fa == fb || std::abs(fa - fb) < tolerance) return true;
            }
        }
        return false;
    }

    // Compares position by position. Lists of different length are different codes, even when one
    // begins with the other. Two empty lists would match, which is why the caller passes over
    // loops without tones.
    bool OneCode(const std::vector<AdminTone>& a, const std::vector<AdminTone>& b) const {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (!SameTone(a[i], b[i])) return false;
        }
        return true;
    }

    // Two loops of one code: every alarm of it raises both, and the monitor's hold-off of the
    // one keeps nothing of the other from alarming twice. An alternative frequency or the
    // tolerance can make one code of two different tone lists.
    void RefuseSameTones() {
        for (std::size_t l = 0; l < mConfig.loops.size(); ++l) {
            const AdminLoop& loop = mConfig.loops[l];
            // Looks at the list as a whole: a refused single tone, such as "loop.2.tones.0", does
            // not take the loop out of the comparison.
            if (loop.tones.empty() || mProblems.Covers(Key("loop", l) + ".tones")) continue;
            // Looks back at earlier loops only, so that a clash is reported once and at the later
            // loop.
            for (std::size_t k = 0; k < l; ++k) {
                const AdminLoop& earlier = mConfig.loops[k];
                // An earlier loop with a problem of its own tones is no measure for this one; the
                // search goes on with the next.
                if (!OneCode(earlier.tones, loop.tones) ||
                    mProblems.Covers(Key("loop", k) + ".tones")) {
                    continue;
                }
                const std::string loops =
                    "Die Schleifen " + Shown(earlier.name) + " und " + Shown(loop.name);
                const std::string remedy =
                    " Bitte den Code der einen berichtigen, oder beide zu einer Schleife "
                    "zusammenlegen und ihre Gruppen in deren groups = [\xE2\x80\xA6] "
                    "aufz\xC3\xA4hlen.";
                // Two wordings: equal lists are shown once, while lists that meet only through an
                // alternative or the tolerance are shown both, together with the tolerance that
                // joins them.
                if (earlier.tones == loop.tones) {
                    Refuse(Key("loop", l) + ".tones",
                           loops + " haben dieselben T\xC3\xB6ne (" + TonesText(loop.tones) +
                               "): jede Alarmierung l\xC3\xB6ste beide aus." + remedy);
                } else {
                    Refuse(Key("loop", l) + ".tones",
                           loops + " teilen sich einen Code (" + TonesText(earlier.tones) +
                               " und " + TonesText(loop.tones) +
                               "; Haupt- oder Ausweichfrequenz, Toleranz " +
                               std::to_string(Setting("frequency_tolerance")) +
                               " Hz): eine Alarmierung l\xC3\xB6ste beide aus." + remedy);
                }
                // One clash per loop is enough. Of three equal loops, the second and the third are
                // each reported against the first.
                break;
            }
        }
    }
    // Unlike Refuse, this does not ask whether the entry already has a problem, so an entry can be
    // refused and warned about in the same run.
    void Warn(const std::string& key, const std::string& text) {
        mWarnings.push_back(mConfig.source.Prefix(key) + text);
    }

    // Finds a value by its key; `kDetectorKeys` and `mConfig.detector` must have the same order.
    // An unknown key yields 0, so the names used in this class have to be spelled exactly as in
    // that table.
    std::int32_t Setting(const char* key) const {
        for (std::size_t i = 0; i < kDetectorKeys.size(); ++i) {
            // The conversion to std::string makes this compare the text; two plain pointers would
            // be compared by address.
            if (std::string(kDetectorKeys[i]) == key) return mConfig.detector[i];
        }
        return 0;
    }

    // `least` itself is allowed. The message names the part behind the first dot, so
    // "sender.com_port" appears as 'com_port'; a key without a dot would be shown whole.
    void AtLeast(const std::string& key, std::int32_t value, std::int32_t least,
                 const std::string& why) const {
        if (value >= least) return;
        const std::string name = key.substr(key.find('.') + 1);
        Refuse(key, "'" + name + "' = " + std::to_string(value) + " ist zu klein (mindestens " +
                        std::to_string(least) + "): " + why);
    }

    void CheckSettings() {
        const std::int32_t hits = Setting("hits_per_tone");
        // Both ends are allowed: 0 and 6 are refused, 1 and 5 pass.
        if (hits < 1 || hits > 5) {
            Refuse("detector.hits_per_tone", "'hits_per_tone' = " + std::to_string(hits) +
                                                 " liegt au\xC3\x9F"
                                                 "erhalb von 1 bis 5.");
        }
        // A duration of 0 passes.
        for (const char* key : {"sequence_timeout_ms", "hold_off_ms"}) {
            AtLeast(std::string("detector.") + key, Setting(key), 0, "eine Dauer ist nie negativ.");
        }
        AtLeast("detector.magnitude_threshold", Setting("magnitude_threshold"), 1,
                "sonst z\xC3\xA4hlt schon das Rauschen als Ton.");
        AtLeast("detector.restart_period_ms", Setting("restart_period_ms"), kMinRestartPeriodMs,
                "sonst startet der Monitor die Aufnahme ohne Pause neu.");
        AtLeast("sender.wait_ms", mConfig.waitMs, 0, "eine Dauer ist nie negativ.");
        AtLeast("sender.timeout_ms", mConfig.timeoutMs, 0, "eine Dauer ist nie negativ.");
        AtLeast("sender.com_port", mConfig.comPort, 1,
                "COM-Ports z\xC3\xA4hlen ab 1, und unter 1 \xC3\xB6"
                "ffnet kein Port; jede SMS "
                "ginge verloren.");
        // Compares with the advised value, not with a limit: 2999 gets the warning and is still
        // written, 3000 gets none.
        if (mConfig.waitMs < kAdvisedWaitMs) {
            Warn("sender.wait_ms",
                 "'wait_ms' = " + std::to_string(mConfig.waitMs) +
                     " liegt unter 3000; best\xC3\xA4tigt das Netz eine SMS sp\xC3\xA4ter, steht "
                     "im Protokoll \"Keine Best\xC3\xA4tigung\", obwohl sie ankam.");
        }
    }

    // Empty, "#" and control characters break the monitor's field syntax or the operator's view.
    void CheckName(const std::string& name, const std::string& what, const std::string& key) const {
        // Ends at the first fault found, so a name yields one sentence at most. The empty name
        // comes first because the other messages quote the name.
        if (name.empty()) {
            Refuse(key, "Eine " + what + " hat einen leeren Namen.");
            return;
        }
        // Read as unsigned char, since bytes from 0x80 up would be negative where char is signed.
        for (unsigned char byte : name) {
            if (byte == '#') {
                Refuse(key, "Der Name der " + what + " " + Shown(name) + " enth\xC3\xA4lt '#'.");
                return;
            }
            // The code point is tested and not the byte, because Windows-1252 has printable
            // characters between 0x80 and 0x9F: byte 0x80 is the euro sign, U+20AC, and passes.
            const char32_t codePoint = Cp1252ToUnicode(byte);
            if (codePoint < 0x20 || (codePoint >= 0x7F && codePoint <= 0x9F)) {
                Refuse(key, "Der Name der " + what + " " + Shown(name) +
                                " enth\xC3\xA4lt ein Steuerzeichen.");
                return;
            }
        }
    }

    // Guesses the code the operator may have meant. Tones given as 2, 1, 5, 3, 4 lead to "21534";
    // as soon as one is not a single digit or has an alternative, a neutral example is shown.
    static std::string CodeHint(const AdminLoop& loop) {
        std::string digits;
        for (const AdminTone& tone : loop.tones) {
            if (tone.frequency < 0 || tone.frequency > 9 || tone.altFrequency) return "\"12345\"";
            digits += static_cast<char>('0' + tone.frequency);
        }
        return "\"" + digits + "\"";
    }

    // False when the frequency is refused.
    bool CheckFrequency(const AdminLoop& loop, std::size_t l, std::size_t i,
                        std::int32_t hz) const {
        // The lower limit is the configured one, so the same tone can pass or fail depending on
        // 'minimum_frequency'.
        const std::int32_t minimum = Setting("minimum_frequency");
        const std::string key = Key("loop", l) + ".tones." + std::to_string(i);
        const std::string where = "Schleife " + Shown(loop.name) + ", Ton " +
                                  std::to_string(i + 1) + ": " + std::to_string(hz) + " Hz ";
        const std::string hint =
            " Ist der f\xC3\xBCnfstellige Code gemeint, schreiben Sie code = " + CodeHint(loop) +
            " statt tones.";
        // The second condition still refuses 0 and negative values when 'minimum_frequency' itself
        // is 0 or below. A tone exactly at the minimum passes.
        if (hz < minimum || hz <= 0) {
            Refuse(key, where + "liegt unter 'minimum_frequency' (" + std::to_string(minimum) +
                            " Hz) und wird nie erkannt." + hint);
            return false;
        }
        // 4000 Hz passes, 4001 Hz does not.
        if (hz > kMaxToneHz) {
            Refuse(key, where +
                            "liegt \xC3\xBC"
                            "ber 4000 Hz und wird nie erkannt." +
                            hint);
            return false;
        }
        return true;
    }

    // Refusals about the name or the number of tones use the key of the whole loop and so silence
    // later ones about its parts. The tones are still walked through, but Refuse adds nothing for
    // them then.
    void CheckLoop(const AdminLoop& loop, std::size_t l) {
        const std::string key = Key("loop", l);
        CheckName(loop.name, "Schleife", key);
        const std::string shown = "Schleife " + Shown(loop.name);
        if (loop.name == kTestMarker) {
            Refuse(key, shown +
                            " lie\xC3\x9F"
                            "e den Sender jeden Alarm als Testlauf nehmen.");
        }
        // pagosend answers a single "--help" or "--version" itself instead of alarming.
        const std::string argument = Scrambled(loop.name);
        // The scrambled form is compared because that is what arrives on the sender's command
        // line.
        if (argument == "--help" || argument == "--version") {
            Refuse(key, shown +
                            " kann dem Sender nicht \xC3\xBC"
                            "bergeben werden (er hielte ihn f\xC3\xBCr " +
                            argument + "); bitte einen anderen Namen w\xC3\xA4hlen.");
        }
        // ToMonitorConfiguration cuts a list at this limit, so a longer one must be stopped here.
        if (loop.tones.size() > static_cast<std::size_t>(kMaxTonesPerLoop)) {
            Refuse(key, shown + " hat " + std::to_string(loop.tones.size()) +
                            " T\xC3\xB6ne; m\xC3\xB6glich sind h\xC3\xB6"
                            "chstens " +
                            std::to_string(kMaxTonesPerLoop) + ".");
        }
        // The first tone that cannot be heard is told; its hint covers the loop's others.
        for (std::size_t i = 0; i < loop.tones.size(); ++i) {
            // The main frequency goes first and the alternative is looked at only if the main one
            // passes, so one tone gives one complaint at most.
            if (!CheckFrequency(loop, l, i, loop.tones[i].frequency)) break;
            if (loop.tones[i].altFrequency &&
                !CheckFrequency(loop, l, i, *loop.tones[i].altFrequency)) {
                break;
            }
        }
        // The monitor hands the scrambled name to the sender as a C string: a byte that
        // scrambles to 0 would cut it short and the sender would alarm nobody.
        for (std::size_t i = 0; i < loop.name.size(); ++i) {
            const unsigned char byte = static_cast<unsigned char>(loop.name[i]);
            // The table is repeated for names longer than itself. The byte is lost when its sum
            // with the table value is a multiple of 256: if the table had 56 at that place, byte
            // 200 would give 256 and thus 0.
            if ((byte + DigitTable(static_cast<int>(i % kDigitTableSize))) % 256 == 0) {
                Refuse(key, shown + ": das Zeichen '" + Cp1252ToUtf8(loop.name.substr(i, 1)) +
                                "' an Stelle " + std::to_string(i + 1) +
                                " kann nicht an den Sender \xC3\xBC"
                                "bergeben werden; bitte einen "
                                "anderen Namen w\xC3\xA4hlen.");
                // The first such character is enough; the name has to change anyway.
                break;
            }
        }
        WarnSharedNeighbours(loop, l);
    }

    // One long tone that matches two neighbouring positions completes both: the partial code
    // then raises the loop, and so does a neighbouring brigade's code that shares the start.
    void WarnSharedNeighbours(const AdminLoop& loop, std::size_t l) {
        const std::int32_t tolerance = Setting("frequency_tolerance");
        // Starts with the second tone, so a loop with fewer than two tones gives no warning.
        for (std::size_t i = 1; i < loop.tones.size(); ++i) {
            const AdminTone& a = loop.tones[i - 1];
            const AdminTone& b = loop.tones[i];
            // Takes the main and then the alternative frequency of the first tone and holds it
            // against both of the second. With a tolerance of 20 Hz, 1060/970 followed by 970
            // finds nothing for 1060 and then warns about 970.
            for (std::int32_t fa : {a.frequency, a.altFrequency.value_or(a.frequency)}) {
                const bool shared = std::abs(fa - b.frequency) < tolerance ||
                                    (b.altFrequency && std::abs(fa - *b.altFrequency) < tolerance);
                if (!shared) continue;
                // The key counts from 0 and names the second of the two tones; the text counts
                // from 1, so index 1 is shown as "Ton 1 und Ton 2".
                Warn(Key("loop", l) + ".tones." + std::to_string(i),
                     "Schleife " + Shown(loop.name) + ": Ton " + std::to_string(i) + " und Ton " +
                         std::to_string(i + 1) + " teilen sich " + std::to_string(fa) +
                         " Hz (Toleranz " + std::to_string(tolerance) +
                         " Hz); ein langer Ton erf\xC3\xBCllt beide, und schon ein Teil des Codes "
                         "l\xC3\xB6st Alarm aus. Schreiben Sie die Schleife als code = "
                         "\"\xE2\x80\xA6\" "
                         "(eine wiederholte Ziffer wird zum Wiederholton 2600 Hz).");
                // Leaves just the loop over the frequencies: one warning per pair of neighbours,
                // then the next pair is examined.
                break;
            }
        }
    }

    // Starts with a space and ends with the bracket, so the caller can put it directly before the
    // full stop of its sentence.
    std::string KnownGroups() const {
        if (mConfig.groups.empty()) return " (es ist keine Gruppe angelegt)";
        std::string names;
        for (const AdminGroup& group : mConfig.groups) {
            names += (names.empty() ? "" : ", ") + Cp1252ToUtf8(group.name);
        }
        return " (angelegt: " + names + ")";
    }

    void CheckNumber(const std::string& number, const std::string& key,
                     const std::string& who) const {
        // A number may be left out here; whether the person can be reached at all is decided in
        // CheckGroup.
        if (number.empty()) return;
        for (unsigned char c : number) {
            const bool allowed = (c >= '0' && c <= '9') || c == ' ' || c == '+' || c == '(' ||
                                 c == ')' || c == '-' || c == '/' || c == '.';
            if (allowed) continue;
            // `c` is unsigned, as std::isalpha requires for bytes above 0x7F. The distinction only
            // selects the wording; both cases are refused.
            const bool letter = std::isalpha(c) || c >= 0xC0;  // 0xC0 up: accented letters
            Refuse(key,
                   who + ": die Nummer " + Shown(number) +
                       (letter ? " enth\xC3\xA4lt Buchstaben"
                               : " enth\xC3\xA4lt das Zeichen '" +
                                     Cp1252ToUtf8(std::string(1, static_cast<char>(c))) + "'") +
                       "; erlaubt sind Ziffern, Leerzeichen und + ( ) - / .");
            return;
        }
        // Leading spaces are skipped, so " +49" counts as an international number too. Without the
        // plus sign "(0)" is accepted.
        const std::size_t start = number.find_first_not_of(' ');
        const std::size_t zero = number.find("(0)");
        if (start != std::string::npos && number[start] == '+' && zero != std::string::npos) {
            // Prepares the suggestion for the message; the configuration is not changed. "+49 (0)
            // 30 1234" loses three characters, leaving two spaces in a row, and the loop below
            // reduces them to one: "+49 30 1234".
            std::string without = number;
            without.erase(zero, 3);
            while (without.find("  ") != std::string::npos) without.erase(without.find("  "), 1);
            Refuse(key, who + ": die Nummer " + Shown(number) +
                            " hat \"(0)\" nach der L\xC3\xA4ndervorwahl; die 0 wird dort nicht "
                            "gew\xC3\xA4hlt. Lassen Sie sie weg: " +
                            Shown(without) + ".");
        }
    }

    // `inSomeLoop` comes from the group names Check gathered from the loops. A group outside all
    // loops is allowed and only warned about.
    void CheckGroup(const AdminGroup& group, std::size_t g, bool inSomeLoop) {
        const std::string key = Key("group", g);
        const std::string shown = "Gruppe " + Shown(group.name);
        if (!inSomeLoop) {
            Warn(key, shown +
                          " geh\xC3\xB6rt zu keiner Schleife und wird nie "
                          "alarmiert.");
        }
        for (std::size_t k = 0; k < group.persons.size(); ++k) {
            const AdminPerson& person = group.persons[k];
            const std::string personKey = key + ".person." + std::to_string(k);
            // Used for the messages alone. The space is added only between two parts, so a person
            // with just the second part shows no leading blank.
            std::string name = Cp1252ToUtf8(person.namePart1);
            if (!person.namePart2.empty())
                name += (name.empty() ? "" : " ") + Cp1252ToUtf8(person.namePart2);
            const std::string who = shown + ", Person " + std::to_string(k + 1) +
                                    (name.empty() ? "" : " (" + name + ")");
            CheckNumber(person.number1, personKey + ".number1", who);
            CheckNumber(person.number2, personKey + ".number2", who);
            // A number counts when it is both entered and switched on; number 1 filled in but
            // switched off, with number 2 empty, leaves the person without an SMS.
            const bool reachable = (person.useNumber1 && !person.number1.empty()) ||
                                   (person.useNumber2 && !person.number2.empty());
            if (!reachable) {
                Warn(personKey, who +
                                    " hat keine eingeschaltete Nummer und "
                                    "bekommt keine SMS.");
            }
        }
        for (std::size_t p = 0; p < group.periods.size(); ++p) {
            // Only the end of a period is examined; its start plays no part in the warnings.
            WarnPeriodEnd(group.periods[p].end, key + ".periods." + std::to_string(p), shown, p);
        }
    }

    // From the year down to the second, so that the tuple's comparison from left to right is the
    // order in time.
    static std::tuple<int, int, int, int, int, int> Parts(const AdminDate& date) {
        return {date.at.year, date.at.month,  date.at.day,
                date.at.hour, date.at.minute, date.at.second};
    }

    // If the time cannot be converted, the date falls back to 1900, month 1, day 0. A period end
    // from 1900 on does not lie before that, so it gets no warning.
    static AdminDate LocalDate(std::time_t when) {
        return {AdminDate::Status::Valid,
                LocalDateTimeOf(when).value_or(CivilDateTime{1900, 1, 0})};
    }

    void WarnPeriodEnd(const AdminDate& end, const std::string& key, const std::string& shown,
                       std::size_t p) {
        // An open end never runs out, and an invalid one cannot be compared.
        if (end.status != AdminDate::Status::Valid) return;
        char date[32];
        std::snprintf(date, sizeof date, "%02d.%02d.%04d", end.at.day, end.at.month, end.at.year);
        const std::string period = shown + ", Zeitraum " + std::to_string(p + 1);
        // Strictly earlier: a period ending in this very second is not yet called over, but gets
        // the milder warning below.
        if (Parts(end) < Parts(LocalDate(mNow))) {
            Warn(key, period + " endete am " + date +
                          "; au\xC3\x9F"
                          "erhalb seiner Zeitr\xC3\xA4ume wird die Gruppe nicht "
                          "alarmiert.");
        } else if (Parts(end) < Parts(LocalDate(mNow + kPeriodWarningDays * 86400))) {
            // The limit is 30 times 86400 seconds after now. At noon on 1 June it lies at noon on
            // 1 July: an end at 11:59 that day is warned about, one at 12:00 is not.
            Warn(key, period + " endet schon am " + date +
                          "; danach wird die Gruppe nicht mehr alarmiert.");
        }
    }

    const AdminConfig& mConfig;
    ConfigProblems& mProblems;
    // Taken once for the whole run, so that all periods are measured against the same moment.
    const std::time_t mNow;
    std::vector<std::string> mWarnings;
};

}  // namespace

// `problems` may already hold what went wrong while reading; the rules then pass over those
// entries and add their own findings. Nothing is thrown here, so the caller must look at
// `problems` before using the configuration. The reply rules run last and report into the same
// list.
std::vector<std::string> ValidateConfig(const AdminConfig& config, ConfigProblems& problems,
                                        std::time_t now) {
    std::vector<std::string> warnings = Rules(config, problems, now).Check();
    CheckReplyRules(config, problems);
    return warnings;
}

// For callers that want an exception: the collector starts empty, so no entry is excused
// beforehand. When a rule is broken the warnings are lost, because ThrowIfAny leaves before they
// are returned.
std::vector<std::string> ValidateConfig(const AdminConfig& config, std::time_t now) {
    ConfigProblems problems;
    std::vector<std::string> warnings = ValidateConfig(config, problems, now);
    problems.ThrowIfAny(config.source.file, "");
    return warnings;
}

}  // namespace pagora
