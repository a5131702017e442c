/*
 * Writes one recording as mono Ogg Opus into a temporary file that gets its final name only when
 * complete. Open sets up file, encoder and resampler; each Write passes through Convert, which
 * resamples and encodes; Finish drains the resampler, closes the encoder, syncs and renames. A
 * failed Finish, a new Open or the destructor drops unfinished work together with its temporary
 * file, whereas a failed Write leaves that to the owner.
 */
#include "monitor/recording/RecordingFile.h"

#include <fcntl.h>
#include <samplerate.h>
#include <sndfile.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <utility>

#include "common/FileText.h"
#include "common/PrivateFile.h"

namespace pagora {

namespace {

constexpr std::size_t kOutputRoom = 4096;

SNDFILE* File(void* file) { return static_cast<SNDFILE*>(file); }
SRC_STATE* Resampler(void* state) { return static_cast<SRC_STATE*>(state); }

SF_INFO OpusInfo() {
    SF_INFO info{};
    info.samplerate = kRecordingRate;
    info.channels = 1;
    info.format = SF_FORMAT_OGG | SF_FORMAT_OPUS;
    return info;
}

// libsndfile's texts end with a full stop or not.
std::string EncoderReason(const char* text) {
    std::string reason = std::string("der Encoder meldet: ") + text;
    while (!reason.empty() && (reason.back() == '.' || reason.back() == ' ')) reason.pop_back();
    return reason + ".";
}

std::string EncoderReason(SNDFILE* file) { return EncoderReason(sf_strerror(file)); }

}  // namespace

bool OpusWritable() {
    SF_INFO info = OpusInfo();
    return sf_format_check(&info) != 0;
}

RecordingFile::~RecordingFile() { Abandon(); }

bool RecordingFile::Open(const std::string& path, int inputRate, std::string& error) {
    Abandon();
    mPath = path;
    mFrames = 0;
    mFd = CreatePrivateTemporary(path, mTemporary);
    if (mFd < 0) {
        // Saved first, because the string work that follows may overwrite errno.
        const int cause = errno;
        mTemporary.clear();
        error = "Die Datei " + path + " kann nicht angelegt werden: " + ErrnoReason(cause) + ".";
        return false;
    }
    SF_INFO info = OpusInfo();
    // SF_FALSE keeps sf_close from closing mFd, which Finish still has to sync and close itself.
    mFile = sf_open_fd(mFd, SFM_WRITE, &info, SF_FALSE);
    if (mFile == nullptr) {
        error = "Die Datei " + path +
                " kann nicht geschrieben werden: " + EncoderReason(static_cast<SNDFILE*>(nullptr));
        Abandon();
        return false;
    }
    // Speech for listening to, not music for archiving: libsndfile's level 0.9 is about
    // 32 kbit/s at 16 kHz, some 240 KB for a minute (its default would be four times that).
    double compression = 0.9;
    sf_command(File(mFile), SFC_SET_COMPRESSION_LEVEL, &compression, sizeof compression);
    int status = 0;
    mResampler = src_new(SRC_SINC_FASTEST, 1, &status);
    if (mResampler == nullptr) {
        error = std::string("Der Umrechner auf 16 kHz versagt: ") + src_strerror(status) + ".";
        Abandon();
        return false;
    }
    mRatio = static_cast<double>(kRecordingRate) / inputRate;
    mOut.resize(kOutputRoom);
    return true;
}

// Each pass offers the input not yet used and writes whatever came out. At 44100, 4096 samples
// become about 1486 at 16 kHz and fit into mOut at once; at 8000 they would become about 8192 and
// need further passes.
bool RecordingFile::Convert(const float* samples, std::size_t count, bool last,
                            std::string& error) {
    SRC_DATA data{};
    data.data_in = samples;
    data.input_frames = static_cast<long>(count);
    data.src_ratio = mRatio;
    data.end_of_input = last ? 1 : 0;
    for (;;) {
        data.data_out = mOut.data();
        data.output_frames = static_cast<long>(mOut.size());
        if (const int status = src_process(Resampler(mResampler), &data); status != 0) {
            error = std::string("Der Umrechner auf 16 kHz versagt: ") + src_strerror(status) + ".";
            return false;
        }
        if (data.output_frames_gen > 0) {
            const sf_count_t written =
                sf_writef_float(File(mFile), mOut.data(), data.output_frames_gen);
            if (written != data.output_frames_gen) {
                error = "Die Datei " + mPath +
                        " kann nicht geschrieben werden: " + EncoderReason(File(mFile));
                return false;
            }
            mFrames += written;
        }
        data.data_in += data.input_frames_used;
        data.input_frames -= data.input_frames_used;
        // Before the end, used-up input is enough. On the last call the resampler still holds back
        // a tail, so the loop goes on until a pass yields nothing.
        if (data.input_frames == 0 && (!last || data.output_frames_gen == 0)) return true;
    }
}

bool RecordingFile::Write(const float* samples, std::size_t count, std::string& error) {
    if (mFile == nullptr) return false;
    if (count == 0) return true;
    return Convert(samples, count, false, error);
}

bool RecordingFile::Finish(std::string& error) {
    if (mFile == nullptr) return false;
    if (!Convert(nullptr, 0, true, error)) {
        Abandon();
        return false;
    }
    // The encoder's last pages are written by the close.
    const int status = sf_close(File(mFile));
    // sf_close frees the handle even when it reports an error, so the pointer goes before the
    // check; Abandon would otherwise close it twice.
    mFile = nullptr;
    if (status != 0) {
        error = "Die Datei " + mPath +
                " kann nicht geschrieben werden: " + EncoderReason(sf_error_number(status));
        Abandon();
        return false;
    }
    // The data must be on the disk before the rename, or a power cut could leave the final name on
    // an incomplete file. The exchange keeps Abandon from closing the descriptor again.
    if (fdatasync(mFd) != 0 || close(std::exchange(mFd, -1)) != 0) {
        const int cause = errno;
        error =
            "Die Datei " + mPath + " kann nicht geschrieben werden: " + ErrnoReason(cause) + ".";
        Abandon();
        return false;
    }
    if (std::rename(mTemporary.c_str(), mPath.c_str()) != 0) {
        const int cause = errno;
        error = "Die Datei " + mPath + " kann nicht angelegt werden: " + ErrnoReason(cause) + ".";
        Abandon();
        return false;
    }
    mTemporary.clear();
    // The new name is an entry in the directory, which fdatasync on the file does not cover.
    SyncDirectory(std::filesystem::path(mPath).parent_path().string());
    Close();
    return true;
}

void RecordingFile::Close() {
    // The encoder goes before the descriptor, since closing it still writes to mFd. Each handle is
    // cleared as it is closed, so a repeated call finds nothing to do.
    if (mFile != nullptr) sf_close(File(std::exchange(mFile, nullptr)));
    if (mFd >= 0) close(std::exchange(mFd, -1));
    if (mResampler != nullptr) src_delete(Resampler(std::exchange(mResampler, nullptr)));
}

void RecordingFile::Abandon() {
    Close();
    if (!mTemporary.empty()) {
        unlink(mTemporary.c_str());
        mTemporary.clear();
    }
}

}  // namespace pagora
