/*
 * Shifts bytes by a repeating digit table; both directions share one loop and differ only in the
 * sign, so each undoes the other.
 */
#include "common/Scrambler.h"

#include "common/FormatConstants.h"

namespace pagora {

namespace {

template <int Sign>
void Shift(unsigned char* bytes, std::size_t length) {
    int t = 0;
    for (std::size_t i = 0; i < length; ++i) {
        // The cast wraps modulo 256: 250 plus digit 9 gives 3, and 3 minus 9 gives 250 again.
        bytes[i] = static_cast<unsigned char>(bytes[i] + Sign * DigitTable(t));
        if (++t >= kDigitTableSize) t = 0;
    }
}

}  // namespace

void Scramble(unsigned char* bytes, std::size_t length) { Shift<1>(bytes, length); }

void Unscramble(unsigned char* bytes, std::size_t length) { Shift<-1>(bytes, length); }

std::string Scrambled(std::string text) {
    Scramble(reinterpret_cast<unsigned char*>(text.data()), text.size());
    return text;
}

std::string Unscrambled(std::string text) {
    Unscramble(reinterpret_cast<unsigned char*>(text.data()), text.size());
    return text;
}

}  // namespace pagora
