#pragma once
// Waiting for what a test checks instead of sleeping and hoping.

#include <chrono>
#include <thread>

namespace pagora::test {

// Polls until the condition holds; false after the limit.
template <typename Condition>
bool WaitUntil(Condition condition,
               std::chrono::milliseconds limit = std::chrono::milliseconds(10000)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace pagora::test
