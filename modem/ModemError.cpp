#include "modem/ModemError.h"

#include <algorithm>
#include <cstring>

namespace pagora {

bool ModemError::GetErrorMessage(char* buffer, std::size_t size, unsigned* helpContext) const {
    if (helpContext != nullptr) *helpContext = 0;
    if (buffer != nullptr && size > 0) {
        std::size_t length = std::min(mMessage.size(), size - 1);
        std::memcpy(buffer, mMessage.data(), length);
        buffer[length] = '\0';
    }
    return true;
}

}  // namespace pagora
