// The hand-off to the window thread: calls from a worker run on the object's thread, in the
// order they were queued, never on the caller's; a call for an object that went away is dropped.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <QThread>
#include <memory>
#include <thread>
#include <vector>

#include "common/qt/QueueOnObject.h"
#include "tests/support/WaitUntil.h"

namespace pagora {
namespace {

int argc = 1;
char name[] = "QueueOnObjectTest";
char* argv[] = {name, nullptr};

// Delivers queued calls until the condition holds or the limit passes.
template <typename Condition>
bool DeliverUntil(Condition condition) {
    return test::WaitUntil([&] {
        QCoreApplication::processEvents();
        return condition();
    });
}

TEST(QueueOnObjectTest, WorkerCallsRunOnTheObjectsThreadInOrder) {
    QCoreApplication application(argc, argv);
    QObject target;
    std::vector<int> order;
    std::vector<QThread*> threads;
    bool queued = false;
    std::thread worker([&] {
        for (int i = 0; i < 5; ++i) {
            QueueOnObject(&target, [&, i] {
                order.push_back(i);
                threads.push_back(QThread::currentThread());
            });
        }
        queued = true;
    });
    worker.join();
    ASSERT_TRUE(queued);
    EXPECT_TRUE(order.empty());  // nothing runs before the window thread delivers it
    ASSERT_TRUE(DeliverUntil([&] { return order.size() == 5; }));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    for (QThread* thread : threads) EXPECT_EQ(thread, application.thread());

    // Queued on the window thread itself: it still waits for the loop.
    bool ran = false;
    QueueOnObject(&target, [&] { ran = true; });
    EXPECT_FALSE(ran);
    EXPECT_TRUE(DeliverUntil([&] { return ran; }));
}

TEST(QueueOnObjectTest, CallForAGoneObjectIsDropped) {
    QCoreApplication application(argc, argv);
    auto target = std::make_unique<QObject>();
    QObject witness;
    bool droppedRan = false;
    bool laterRan = false;
    std::thread worker([&] { QueueOnObject(target.get(), [&] { droppedRan = true; }); });
    worker.join();
    target.reset();
    QueueOnObject(&witness, [&] { laterRan = true; });
    ASSERT_TRUE(DeliverUntil([&] { return laterRan; }));
    EXPECT_FALSE(droppedRan);
}

}  // namespace
}  // namespace pagora
