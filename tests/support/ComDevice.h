#pragma once
// Points the sender's COM port numbers at a device (a fake phone's pseudo-terminal) for the
// length of a test, and restores the pattern before.

#include <string>

#include "modem/ModemPort.h"

namespace pagora::test {

class ComDevice {
public:
    explicit ComDevice(const std::string& pattern) : mOld(ComDevicePattern()) {
        SetComDevicePattern(pattern);
    }
    ~ComDevice() { SetComDevicePattern(mOld); }
    ComDevice(const ComDevice&) = delete;
    ComDevice& operator=(const ComDevice&) = delete;

private:
    std::string mOld;
};

}  // namespace pagora::test
