#pragma once
// ALSA capture for the capture ring: a capture thread reads from the PCM into the queued buffers in
// order; with no buffer queued it reads into scratch and counts what it throws away.

#include <mutex>
#include <string>

#include "monitor/engine/AudioBackend.h"

namespace pagora {

class AlsaBackend final : public AudioBackend {
public:
    // pcmName empty: "default".
    explicit AlsaBackend(std::string pcmName = {});

    bool SupportsFormat(const PcmFormat& format) override;
    int Open(const PcmFormat& format, AutoResetEvent& notify,
             std::unique_ptr<CaptureDevice>& device) override;
    std::string ErrorText(int code) override;
    bool DeviceExists() override;

    // The next open uses the new name (a reload of the installation's settings).
    void SetPcmName(std::string pcmName);
    std::string PcmName() const;

private:
    mutable std::mutex mNameMutex;
    std::string mPcmName;
};

}  // namespace pagora
