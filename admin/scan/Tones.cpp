/*
 * Turns a loop's configured tones into audible test samples and stores them as a WAV file.
 * LoopTones fetches the tones from the monitor's configuration, SynthesizeAlarm renders them,
 * AppendDoubleTone can extend the same vector, and WriteWav saves the result. Durations become
 * sample counts at one shared rate, and failures to find a loop or write the file surface as
 * AdminError.
 */
#include "admin/scan/Tones.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "admin/base/FileIo.h"
#include "admin/config/ConfigFiles.h"
#include "common/Cp1252.h"
#include "common/synth/ToneSynthesizer.h"

namespace pagora {

namespace {

// Multiplies before dividing to stay in whole samples: 70 ms gives 3087, 600 ms gives 26460.
constexpr int SamplesOf(int ms) { return kToneRate * ms / 1000; }

}  // namespace

std::vector<std::int32_t> SentFrequencies(const std::vector<AdminTone>& tones) {
    std::vector<std::int32_t> sent;
    for (std::size_t i = 0; i < tones.size(); ++i) {
        // Compares configured frequencies, not sent ones: 1060 three times with alternative 2600
        // is sent as 1060, 2600, 2600.
        const bool repeated = i > 0 && tones[i].frequency == tones[i - 1].frequency;
        sent.push_back(repeated && tones[i].altFrequency ? *tones[i].altFrequency
                                                         : tones[i].frequency);
    }
    return sent;
}

std::vector<std::int16_t> SynthesizeAlarm(const std::vector<AdminTone>& tones, int repeat) {
    const double peak = std::pow(10.0, -6.0 / 20.0);
    const std::vector<std::int32_t> sent = SentFrequencies(tones);
    // Each sending starts its generator afresh.
    const ToneSequence code(kToneRate, std::vector<int>(sent.begin(), sent.end()),
                            SamplesOf(kToneMs));
    // Five tones sent twice take 26460 + 2 * (15435 + 26460) = 110250 samples, or 2.5 s; a repeat
    // of 0 leaves only this silence.
    std::vector<std::int16_t> samples(SamplesOf(kToneSilenceMs), 0);
    for (int r = 0; r < repeat; ++r) {
        for (std::int64_t k = 0; k < code.Length(); ++k)
            samples.push_back(ToPcm16(peak * code.At(k)));
        samples.insert(samples.end(), SamplesOf(kToneSilenceMs), 0);
    }
    return samples;
}

void AppendDoubleTone(std::vector<std::int16_t>& samples, int firstHz, int secondHz) {
    const double peak = std::pow(10.0, -6.0 / 20.0);
    for (const double v :
         SimultaneousTones(kToneRate, {static_cast<double>(firstHz), static_cast<double>(secondHz)},
                           SamplesOf(kDoubleToneMs))) {
        samples.push_back(ToPcm16(peak * v));
    }
    samples.insert(samples.end(), SamplesOf(kToneSilenceMs), 0);
}

void WriteWav(const std::string& path, const std::vector<std::int16_t>& samples) {
    // The temporary file lies in the target's directory so that rename stays on one file system
    // and replaces the target in one step; mkostemp fills in the X's in place.
    std::string temporary = path + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        throw AdminError("Neben " + path +
                         " kann keine Datei angelegt werden: " + ErrnoReason(errno) + ".");
    }
    ::fchmod(fd, 0644);
    SF_INFO info{};
    info.samplerate = kToneRate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE);
    bool written = file != nullptr;
    if (written) {
        const auto count = static_cast<sf_count_t>(samples.size());
        written = sf_write_short(file, samples.data(), count) == count;
        // Closing comes first in the condition so that it also happens after a short write; a
        // failed close counts as a failed write.
        written = sf_close(file) == 0 && written;
    } else {
        ::close(fd);
    }
    if (!written || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        throw AdminError(path + " kann nicht geschrieben werden.");
    }
}

std::vector<AdminTone> LoopTones(const std::string& dir, const std::string& name) {
    std::vector<std::string> notes;
    const Configuration configuration = ReadMonitorFile(dir, notes);
    for (const LoopEntry& loop : configuration.loops) {
        // Both names are compared as Windows-1252 bytes, and the first match decides; only the
        // messages are converted to UTF-8.
        if (loop.name != name) continue;
        if (loop.toneCount <= 0)
            throw AdminError("Schleife '" + Cp1252ToUtf8(name) + "' hat keine Töne.");
        return TonesOf(loop);
    }
    throw AdminError("Es gibt keine Schleife '" + Cp1252ToUtf8(name) + "' in " +
                     MonitorFilePath(dir) + ".");
}

}  // namespace pagora
