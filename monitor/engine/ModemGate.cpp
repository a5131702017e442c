/*
 * Passes the modem ports between sender runs and the watch. The first run counted in raises a flag
 * and makes a pipe readable, so the watch notices it between steps as well as inside a poll; the
 * last run to end takes both back. The clock turns that signal into a grace period, after which
 * its waits return at once and its ticks leap past deadlines.
 */
#include "monitor/engine/ModemGate.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>

namespace pagora {

ModemGate::ModemGate() {
    if (::pipe2(mWake, O_CLOEXEC | O_NONBLOCK) != 0) mWake[0] = mWake[1] = -1;
}

ModemGate::~ModemGate() {
    for (int fd : mWake) {
        if (fd >= 0) ::close(fd);
    }
}

void ModemGate::RunComing() {
    std::lock_guard lock(mMutex);
    if (++mRuns == 1) {
        mRunWaiting.store(true, std::memory_order_release);
        const char byte = 1;
        if (mWake[1] >= 0) {
            [[maybe_unused]] const ssize_t ignored = ::write(mWake[1], &byte, 1);
        }
    }
}

void ModemGate::RunEnded() {
    std::lock_guard lock(mMutex);
    // With two runs counted, the first end leaves one and the signal stays up; a surplus call
    // changes nothing.
    if (mRuns == 0 || --mRuns > 0) return;
    mRunWaiting.store(false, std::memory_order_release);
    char sink[16];
    // The pipe is non-blocking, so the read fails once it is empty and the loop ends.
    while (mWake[0] >= 0 && ::read(mWake[0], sink, sizeof sink) > 0) {
    }
}

bool ModemGate::AwaitPortsFree(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mMutex);
    return mChanged.wait_for(lock, timeout, [this] { return !mLooking; });
}

bool ModemGate::TryLook() {
    std::lock_guard lock(mMutex);
    // Checked under the mutex RunComing takes, so a look cannot start once a run is counted.
    if (mRuns > 0) return false;
    mLooking = true;
    return true;
}

void ModemGate::LookEnded() {
    {
        std::lock_guard lock(mMutex);
        mLooking = false;
    }
    mChanged.notify_all();
}

std::optional<std::uint32_t> GiveWayClock::GraceLeft() {
    if (!mGate.RunWaiting()) {
        mRunSeenAt.reset();
        return std::nullopt;
    }
    const std::uint32_t now = TickCountMs();
    if (!mRunSeenAt) mRunSeenAt = now;
    // Unsigned subtraction survives a wrap of the tick: seen at 0xFFFFFFF0, now 0x10 gives 32 ms
    // used.
    const std::uint32_t used = now - *mRunSeenAt;
    return used >= mGrace ? 0 : mGrace - used;
}

std::uint32_t GiveWayClock::TickMs() {
    // Once the grace is over, each reading jumps far ahead: whatever deadline an exchange
    // started from has passed at its next look at the clock.
    const std::optional<std::uint32_t> left = GraceLeft();
    if (left && *left == 0) mJump += 0x10000000u;
    return TickCountMs() + mJump;
}

namespace {

int PollMs(std::uint32_t milliseconds) {
    // Capped before the cast, since a negative timeout would make poll wait forever.
    return static_cast<int>(milliseconds > 60000 ? 60000 : milliseconds);
}

}  // namespace

void GiveWayClock::Sleep(std::uint32_t milliseconds) {
    const std::optional<std::uint32_t> left = GraceLeft();
    if (left && *left > 0) {
        // The wake descriptor stays readable while the run waits: only the grace bounds this.
        ::poll(nullptr, 0, PollMs(std::min(milliseconds, *left)));
        return;
    }
    pollfd wake{mGate.WakeDescriptor(), POLLIN, 0};
    ::poll(&wake, 1, PollMs(milliseconds));
}

void GiveWayClock::WaitReadable(int fd, std::uint32_t milliseconds) {
    const std::optional<std::uint32_t> left = GraceLeft();
    if (left && *left > 0) {
        pollfd port{fd, POLLIN, 0};
        ::poll(&port, 1, PollMs(std::min(milliseconds, *left)));
        return;
    }
    pollfd fds[2] = {{fd, POLLIN, 0}, {mGate.WakeDescriptor(), POLLIN, 0}};
    ::poll(fds, 2, PollMs(milliseconds));
}

}  // namespace pagora
