#pragma once
// ALSA capture for the recorder: a capture thread reads from the PCM into the queued buffers in
// order; with no buffer queued it reads into scratch and counts what it throws away.

#include <string>

#include "monitor/app/AudioBackend.h"

namespace pagora {

class AlsaBackend final : public AudioBackend {
public:
    // pcmName empty: PAGORA_AUDIO_DEVICE, or "default".
    explicit AlsaBackend(std::string pcmName = {});

    bool SupportsFormat(const PcmFormat& format) override;
    int Open(const PcmFormat& format, AutoResetEvent& notify,
             std::unique_ptr<CaptureDevice>& device) override;
    std::string ErrorText(int code) override;
    bool DeviceExists() override;

    const std::string& PcmName() const { return mPcmName; }

private:
    std::string mPcmName;
};

}  // namespace pagora
