#pragma once
// One recording on disk: the capture's samples resampled to 16 kHz mono and encoded as Ogg
// Opus (libsndfile), written to a private temporary beside the final name and renamed into
// place only when complete, so that a file under its name is always whole.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pagora {

inline constexpr int kRecordingRate = 16000;
inline constexpr const char* kRecordingSuffix = ".opus";

// Whether this machine's libsndfile can write Ogg Opus at all.
bool OpusWritable();

class RecordingFile {
public:
    RecordingFile() = default;
    ~RecordingFile();  // abandons a file that was not finished
    RecordingFile(const RecordingFile&) = delete;
    RecordingFile& operator=(const RecordingFile&) = delete;

    // Creates the temporary for `path`; false with the reason (German) in `error`.
    bool Open(const std::string& path, int inputRate, std::string& error);
    bool Write(const float* samples, std::size_t count, std::string& error);
    // Drains the resampler, closes, syncs and renames into place.
    bool Finish(std::string& error);
    // Closes and deletes the temporary.
    void Abandon();

    bool IsOpen() const { return mFile != nullptr; }
    // Length written so far at 16 kHz.
    double Seconds() const { return static_cast<double>(mFrames) / kRecordingRate; }

private:
    bool Convert(const float* samples, std::size_t count, bool last, std::string& error);
    void Close();

    std::string mPath;
    std::string mTemporary;
    int mFd = -1;
    void* mFile = nullptr;       // SNDFILE
    void* mResampler = nullptr;  // SRC_STATE
    double mRatio = 1.0;
    std::vector<float> mOut;
    std::int64_t mFrames = 0;
};

}  // namespace pagora
