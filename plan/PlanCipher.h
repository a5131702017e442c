#pragma once
// Keyed byte cipher of the alarm plan's names and person texts: three shift registers loaded
// from the first 12 key characters produce one key-stream byte per text byte. The same call
// scrambles and unscrambles, and no byte ever becomes zero (a byte equal to its key-stream
// byte is left as it is).

#include <cstdint>
#include <string>

namespace pagora {

class PlanCipher {
public:
    void Transform(const std::string& key, std::string& text);
    void SetKey(const std::string& key);
    void TransformByte(unsigned char& byte);

private:
    std::string mKey;
    std::uint32_t mA = 0;
    std::uint32_t mB = 0;
    std::uint32_t mC = 0;
};

// A text passed through the cipher with the plan's own key.
std::string TransformPlanText(std::string text);

}  // namespace pagora
