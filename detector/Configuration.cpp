/*
 * Turns the bytes of a configuration file into a Configuration. DecodeConfigurationFile undoes the
 * text-mode line ends, cuts at the first zero byte, unscrambles the rest and passes it to
 * ParseConfigurationText. That reads "#"-terminated fields in a fixed order: the version, ten
 * settings, then loops until the text runs out. A version or length that rules the file out sets a
 * ConfigurationProblem, while smaller faults add a note and keep what was read.
 */
#include "detector/Configuration.h"

#include <algorithm>
#include <climits>

#include "common/FormatConstants.h"
#include "common/Scrambler.h"

namespace pagora {

namespace {

// Decimal number as the file's writer meant it: leading white space skipped, optional sign,
// digits up to the first other character; no digits read as 0. Values beyond 32 bits saturate.
std::int32_t ReadNumber(std::string_view field) {
    std::size_t i = 0;
    while (i < field.size() && (field[i] == ' ' || (field[i] >= '\t' && field[i] <= '\r'))) ++i;
    bool negative = false;
    // Takes one sign at most: in "--5" the second one ends the number, which reads as 0.
    if (i < field.size() && (field[i] == '+' || field[i] == '-')) negative = field[i++] == '-';
    std::int64_t value = 0;
    for (; i < field.size() && field[i] >= '0' && field[i] <= '9'; ++i) {
        // The cap is one above INT_MAX so that -2147483648 can still be formed, and it keeps the
        // product far from 64-bit overflow however many digits follow.
        value = std::min<std::int64_t>(value * 10 + (field[i] - '0'), std::int64_t{INT_MAX} + 1);
    }
    if (negative) value = -value;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, INT_MIN, INT_MAX));
}

// Walks the "#"-terminated fields of the plain text.
class FieldReader {
public:
    // Keeps a view, not a copy, so the text must outlive the reader and the fields it hands out.
    explicit FieldReader(std::string_view text) : mText(text.substr(0, text.find('\0'))) {}

    // The next complete field, or false when the text ends before its "#".
    bool Next(std::string_view& field) {
        const std::size_t end = mText.find('#', mPosition);
        // Leaves mPosition alone, so later calls fail as well. "A#B" yields only "A", whereas "##"
        // yields two empty fields.
        if (end == std::string_view::npos) return false;
        field = mText.substr(mPosition, end - mPosition);
        mPosition = end + 1;
        return true;
    }

private:
    std::string_view mText;
    std::size_t mPosition = 0;
};

// The table's order is the order of the settings in the file. fieldNumber must be 1 to 10, as it
// is not checked here.
void StoreSetting(DetectorSettings& settings, int fieldNumber, std::int32_t value) {
    std::int32_t* const fields[] = {&settings.frequencyTolerance, &settings.minimumFrequency,
                                    &settings.hitsPerTone,        &settings.sequenceTimeoutMs,
                                    &settings.peaksExamined,      &settings.magnitudeThreshold,
                                    &settings.holdOffMs,          &settings.cpuHighPercent,
                                    &settings.cpuLowPercent,      &settings.restartPeriodMs};
    *fields[fieldNumber - 1] = value;
}

// Reads the tone count and the tones of one loop whose name has just been read. Returns
// false when the text ends before the tone count.
bool ReadLoop(FieldReader& reader, LoopEntry& loop, std::vector<std::string>& notes) {
    std::string_view field;
    if (!reader.Next(field)) return false;
    // A negative count is taken as 0, so the next field is read as another loop's name.
    const std::int32_t declared = std::max(ReadNumber(field), 0);
    if (declared > kMaxTonesPerLoop) {
        notes.push_back("Loop \"" + loop.name + "\" has " + std::to_string(declared) +
                        " tones; only the first " + std::to_string(kMaxTonesPerLoop) +
                        " are used.");
    }
    loop.toneCount = std::min(declared, kMaxTonesPerLoop);

    // Every declared tone is consumed, so the next loop's name is found where the writer put it.
    for (std::int32_t t = 0; t < declared; ++t) {
        std::string_view frequency, alternative, flag;
        // Also bounds the work for an absurdly large count, because the loop stops as soon as the
        // text does.
        if (!reader.Next(frequency) || !reader.Next(alternative) || !reader.Next(flag)) {
            notes.push_back("The text ends within the tones of loop \"" + loop.name + "\".");
            // The loop is still kept, as the function goes on to return true.
            break;
        }
        // Surplus tones are read but not stored, which keeps the index within loop.tones.
        if (t >= kMaxTonesPerLoop) continue;
        ToneEntry& tone = loop.tones[t];
        tone.frequency = ReadNumber(frequency);
        tone.altFrequency = ReadNumber(alternative);
        tone.hasAlt = ReadNumber(flag) != 0;
    }
    return true;
}

}  // namespace

ConfigurationResult ParseConfigurationText(std::string_view plainText) {
    ConfigurationResult result;
    Configuration& configuration = result.configuration;
    FieldReader reader(plainText);
    std::string_view field;
    bool loopsDropped = false;

    // Each pass takes one field here, but from n = 11 on that field is a loop's name and ReadLoop
    // consumes the count and tones after it. The next pass therefore starts at the next name.
    for (int n = 0; reader.Next(field); ++n) {
        if (n == 0) {
            configuration.version = ReadNumber(field);
            continue;
        }
        if (configuration.version != kFormatVersion) {
            // ReadNumber gives 0 for a field without digits, so version 0 is reported as damage
            // and not as another format.
            result.problem = configuration.version == 0 ? ConfigurationProblem::Damaged
                                                        : ConfigurationProblem::UnknownVersion;
            return result;
        }
        if (n <= 10) {
            StoreSetting(configuration.settings, n, ReadNumber(field));
            continue;
        }
        LoopEntry loop;
        loop.name = std::string(field);
        if (!ReadLoop(reader, loop, result.notes)) {
            result.notes.push_back("Loop \"" + loop.name +
                                   "\" at the end of the text has no tone count; it is dropped.");
            break;
        }
        // Loops over the limit have already been read in full, which keeps the reader in step; the
        // flag then gives one note for all of them.
        if (static_cast<int>(configuration.loops.size()) < kMaxLoops) {
            configuration.loops.push_back(std::move(loop));
        } else {
            loopsDropped = true;
        }
    }

    if (loopsDropped) {
        result.notes.push_back("Only the first " + std::to_string(kMaxLoops) +
                               " loops are used; the others are ignored.");
    }
    // Checked after the loop, so the range 1 to kHitFlags also holds when the text ended before
    // this setting. A value of 0, for example, becomes 1.
    std::int32_t& hits = configuration.settings.hitsPerTone;
    if (hits < 1 || hits > kHitFlags) {
        const std::int32_t clamped = std::clamp(hits, 1, kHitFlags);
        result.notes.push_back("HitsPerTone " + std::to_string(hits) + " is taken as " +
                               std::to_string(clamped) + ".");
        hits = clamped;
    }
    return result;
}

// Reads bytes as text mode does on Windows: CR LF becomes LF and byte 0x1A ends the text. Only the
// CR directly before an LF goes, so "\r\r\n" becomes "\r\n".
std::string ReadTextMode(std::string_view rawBytes) {
    std::string text;
    text.reserve(rawBytes.size());
    for (std::size_t i = 0; i < rawBytes.size(); ++i) {
        const char c = rawBytes[i];
        if (c == '\x1a') break;
        if (c == '\r' && i + 1 < rawBytes.size() && rawBytes[i + 1] == '\n') continue;
        text.push_back(c);
    }
    return text;
}

ConfigurationResult DecodeConfigurationFile(std::string_view rawBytes) {
    std::string text = ReadTextMode(rawBytes);
    // find returns npos when there is no zero byte, and min then keeps the whole length.
    text.resize(std::min(text.size(), text.find('\0')));
    // Must come before Unscramble, which is given only texts of up to kScramblerMaxLength
    // characters.
    if (text.size() > kScramblerMaxLength) {
        ConfigurationResult refused;
        refused.problem = ConfigurationProblem::Damaged;
        refused.notes.push_back("The text is longer than " + std::to_string(kScramblerMaxLength) +
                                " characters.");
        return refused;
    }
    // Works in the string's own buffer and leaves its length unchanged. A zero byte that appears
    // only now ends the text in FieldReader.
    Unscramble(reinterpret_cast<unsigned char*>(text.data()), text.size());
    return ParseConfigurationText(text);
}

// Compares tones in order and ignores the loop names. An alternative frequency counts only where
// hasAlt is set, so a leftover value in an unused one makes no difference.
bool SameTones(const LoopEntry& a, const LoopEntry& b) {
    if (a.toneCount != b.toneCount) return false;
    for (int t = 0; t < a.toneCount; ++t) {
        const ToneEntry& x = a.tones[t];
        const ToneEntry& y = b.tones[t];
        if (x.frequency != y.frequency || x.hasAlt != y.hasAlt ||
            (x.hasAlt && x.altFrequency != y.altFrequency)) {
            return false;
        }
    }
    return true;
}

std::string UnknownFormatMessage() {
    return std::string(
               "Es wurde eine Konfigurationsdatei von einer weiterentwickelten 'Zelvano "
               "Pagora'-Version gefunden.\nDiese 'Zelvano Pagora'-Version ist nicht in der Lage, "
               "die Datei zu öffnen.\nLaden Sie sich die aktuelle 'Zelvano Pagora'-Version von "
               "unserer Homepage '") +
           kHomepageUrl +
           "'\nherunter, installieren Sie diese und versuchen Sie den Vorgang erneut. ";
}

const char* ProblemCaption(ConfigurationProblem problem) {
    // Anything but UnknownVersion gets the general caption, and ProblemMessage divides the cases
    // the same way, so caption and text match.
    return problem == ConfigurationProblem::UnknownVersion ? kUnknownFormatCaption
                                                           : kConfigurationCaption;
}

std::string ProblemMessage(ConfigurationProblem problem) {
    return problem == ConfigurationProblem::UnknownVersion ? UnknownFormatMessage()
                                                           : kDamagedConfigurationMessage;
}

}  // namespace pagora
