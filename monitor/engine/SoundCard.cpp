/*
 * Asks the backend about twelve PCM formats and packs the answers into a bit mask, four bits per
 * sample rate.
 */
#include "monitor/engine/AudioBackend.h"

namespace pagora {

std::uint32_t CaptureFormatBits(AudioBackend& backend) {
    static constexpr int kRates[] = {11025, 22050, 44100};
    std::uint32_t bits = 0;
    for (int r = 0; r < 3; ++r) {
        // Within a rate's four bits: mono 8, stereo 8, mono 16, stereo 16.
        int bit = 0;
        for (int width : {8, 16}) {
            for (int channels : {1, 2}) {
                if (backend.SupportsFormat(PcmFormat{kRates[r], channels, width})) {
                    // 44100 Hz in 16-bit stereo has r = 2 and bit = 3, so it sets bit 11.
                    bits |= 1u << (4 * r + bit);
                }
                ++bit;
            }
        }
    }
    return bits;
}

}  // namespace pagora
