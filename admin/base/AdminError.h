#pragma once
// A refusal or failure of pagora-admin: one sentence for the operator. main prints it as it
// stands and ends with exit code 2.

#include <stdexcept>

namespace pagora {

class AdminError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace pagora
