// Closing the port of a hung USB modem: the kernel's close waits for output the modem never
// takes (the driver's closing wait, 30 s). Here the close of the fake phone's device is held in
// the system call itself, as the driver holds it, until the test lets it go.

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "modem/ModemError.h"
#include "modem/ModemPort.h"
#include "tests/support/FakePhone.h"
#include "tests/support/WaitUntil.h"

namespace {

struct HeldClose {
    std::mutex mutex;
    std::condition_variable changed;
    std::string device;  // the next close of this path is held until released
    bool released = false;
    int holding = 0;  // closes that reached the device and wait
    int closed = 0;   // closes of the device that went through
};

// Never destroyed: descriptors are closed up to the process's very end.
HeldClose& Held() {
    static HeldClose* held = new HeldClose;
    return *held;
}

std::string PathOf(int fd) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char path[256];
    const ssize_t length = ::readlink(link, path, sizeof path - 1);
    return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
}

}  // namespace

// Every close of this test program comes here first (the port's library is linked in).
extern "C" int close(int fd) {
    HeldClose& held = Held();
    const std::string path = PathOf(fd);
    std::unique_lock lock(held.mutex);
    const bool hold = !held.device.empty() && path == held.device;
    if (hold) {
        held.device.clear();
        ++held.holding;
        held.changed.notify_all();
        held.changed.wait(lock, [&held] { return held.released; });
    }
    lock.unlock();
    const int result = static_cast<int>(::syscall(SYS_close, fd));
    if (hold) {
        lock.lock();
        ++held.closed;
        held.changed.notify_all();
    }
    return result;
}

namespace pagora {
namespace {

int Count(int HeldClose::*field) {
    std::lock_guard lock(Held().mutex);
    return Held().*field;
}

TEST(ModemPortCloseTest, AHungCloseHoldsTheCallerOnlyForAMoment) {
    test::FakePhone phone;
    const std::string device = phone.SlavePath();
    ModemPort port;
    port.OpenDevice(device, 1);
    {
        std::lock_guard lock(Held().mutex);
        Held().device = device;
    }
    // A ClosePort that waits for the close would wait for this; the checks below then fail.
    std::thread release([] {
        std::unique_lock lock(Held().mutex);
        Held().changed.wait_for(lock, std::chrono::seconds(10), [] { return Held().released; });
        Held().released = true;
        Held().changed.notify_all();
    });
    const auto start = std::chrono::steady_clock::now();
    port.ClosePort();
    const auto took = std::chrono::steady_clock::now() - start;
    std::printf("[ figure ] ClosePort returned after %lld ms while the close was held\n",
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
    EXPECT_FALSE(port.IsOpen());
    ASSERT_TRUE(test::WaitUntil([] { return Count(&HeldClose::holding) == 1; }));
    EXPECT_EQ(Count(&HeldClose::closed), 0) << "ClosePort waited for the held close";

    // Until the close went through the port's lock is held: the next owner finds it busy.
    ModemPort next;
    try {
        next.OpenDevice(device, 1);
        ADD_FAILURE() << "opened while the last close was still held";
    } catch (const ModemError& error) {
        EXPECT_NE(error.Detail().find("belegt"), std::string::npos) << error.Detail();
    }

    {
        std::lock_guard lock(Held().mutex);
        Held().released = true;
    }
    Held().changed.notify_all();
    ASSERT_TRUE(test::WaitUntil([] { return Count(&HeldClose::closed) == 1; }));
    release.join();
    next.OpenDevice(device, 1);
    EXPECT_TRUE(next.ProbePhone(1000));
}

}  // namespace
}  // namespace pagora
