/*
 * Turns a Configuration into the scrambled bytes of the file in two passes. The first lays out the
 * plain text and pads it with blanks, because what a name byte scrambles to depends on its
 * position in the whole text. The second scrambles that text and checks the result byte by byte,
 * so a file that text mode would cut or alter ends in an exception instead of being returned.
 */
#include "detector/ConfigurationWriter.h"

#include <algorithm>

#include "common/Cp1252.h"
#include "common/FormatConstants.h"
#include "common/Scrambler.h"

namespace pagora {

namespace {

// The sum wraps at 256, so a high name byte can land on a forbidden value: 0xFC with a table value
// of 4 becomes 0x00.
unsigned char ScrambledAt(unsigned char byte, std::size_t position) {
    return static_cast<unsigned char>(
        (byte + DigitTable(static_cast<int>(position % kDigitTableSize))) % 256);
}

// A byte the text-mode reader would stop at; CR LF pairs are checked on the whole file.
bool Unreadable(unsigned char scrambled) { return scrambled == 0x00 || scrambled == 0x1A; }

// `position` is the offset of the name's first byte in the whole text, not within its field. An
// empty name fits anywhere.
bool FitsAt(const std::string& name, std::size_t position) {
    for (std::size_t j = 0; j < name.size(); ++j) {
        if (Unreadable(ScrambledAt(static_cast<unsigned char>(name[j]), position + j))) {
            return false;
        }
    }
    return true;
}

void AppendField(std::string& text, const std::string& field) {
    text += field;
    text += '#';
}

}  // namespace

std::string BuildConfigurationText(const Configuration& configuration) {
    std::string text;
    AppendField(text, std::to_string(kFormatVersion));
    // Offset of the latest number field, where blanks may go in: first the restart period, later
    // the alternative flag of the previous loop's last tone.
    std::size_t lastNumber = 0;
    const DetectorSettings& s = configuration.settings;
    for (std::int32_t value : {s.frequencyTolerance, s.minimumFrequency, s.hitsPerTone,
                               s.sequenceTimeoutMs, s.peaksExamined, s.magnitudeThreshold,
                               s.holdOffMs, s.cpuHighPercent, s.cpuLowPercent, s.restartPeriodMs}) {
        lastNumber = text.size();
        AppendField(text, std::to_string(value));
    }
    for (const LoopEntry& loop : configuration.loops) {
        // A loop without tones would be complete in every block; it lives in the plan only.
        if (loop.toneCount <= 0) continue;
        // The table repeats after kDigitTableSize positions, so no later shift can help.
        std::size_t shift = 0;
        while (shift < kDigitTableSize && !FitsAt(loop.name, text.size() + shift)) ++shift;
        if (shift == kDigitTableSize) {
            throw ConfigurationWriteError(
                "Schleife '" + Cp1252ToUtf8(loop.name) +
                "' lässt sich nicht in SMSConfig1.dat speichern; bitte einen anderen "
                "Namen wählen.");
        }
        // Only the last number and its "#" move, so names placed earlier keep their checked
        // positions. With a shift of 2, "0#" becomes "  0#" and the name starts two positions
        // later, as tested.
        text.insert(lastNumber, shift, ' ');
        // The written count must match the tone triples that follow; a toneCount of 12 gives 10
        // for both.
        const int count = std::min(loop.toneCount, kMaxTonesPerLoop);
        AppendField(text, loop.name);
        AppendField(text, std::to_string(count));
        for (int i = 0; i < count; ++i) {
            const ToneEntry& tone = loop.tones[i];
            AppendField(text, std::to_string(tone.frequency));
            AppendField(text, std::to_string(tone.altFrequency));
            lastNumber = text.size();
            AppendField(text, tone.hasAlt ? "1" : "0");
        }
    }
    // Checked last, since the padding counts towards the length; a text of exactly the limit
    // passes.
    if (text.size() > kScramblerMaxLength) {
        throw ConfigurationWriteError("Die Schleifen machen SMSConfig1.dat " +
                                      std::to_string(text.size()) +
                                      " Zeichen lang; der Monitor liest höchstens " +
                                      std::to_string(kScramblerMaxLength) + ".");
    }
    return text;
}

std::string BuildConfigurationFile(const Configuration& configuration) {
    std::string bytes = Scrambled(BuildConfigurationText(configuration));
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const bool crLf = bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n';
        if (Unreadable(static_cast<unsigned char>(bytes[i])) || crLf) {
            // Only name bytes can scramble that low, and BuildConfigurationText placed them.
            throw ConfigurationWriteError("Interner Fehler: SMSConfig1.dat ließe sich ab Byte " +
                                          std::to_string(i) + " nicht zurücklesen.");
        }
    }
    return bytes;
}

}  // namespace pagora
