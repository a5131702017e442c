#pragma once
// A broker of its own, a client that hears everything under wache/, and a rig with its sound
// server: the monitor's messages on a real broker.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "tests/outputs/BrokerFixture.h"
#include "tests/support/ScratchDirectory.h"
#include "tests/system/SystemRig.h"

namespace pagora::test {

// A message whose JSON body holds the text `value` under `key`.
inline auto BodyHas(const std::string& key, const std::string& value) {
    return [key, value](const Received& message) {
        const auto body = message.Json();
        return body.is_object() && body.value(key, "") == value;
    };
}

class MonitorOnBrokerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mBroker.Start()) << mBroker.Log();
        mWatcher = std::make_unique<Subscriber>(mBroker.Port(), "wache/#", "watcher");
        ASSERT_TRUE(WaitUntil([&] { return mWatcher->Subscribed(); }, std::chrono::seconds(10)));
        ASSERT_TRUE(mRig.StartSoundServer());
    }

    ScratchDirectory mBrokerDirectory;
    Broker mBroker{mBrokerDirectory.Path()};
    std::unique_ptr<Subscriber> mWatcher;
    SystemRig mRig;
};

}  // namespace pagora::test
