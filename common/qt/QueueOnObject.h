#pragma once
// The one way work reaches the window thread: a queued call on an object living there.

#include <functional>

class QObject;

namespace pagora {

// Runs fn on the object's thread from its event loop, after everything queued there before.
// Never waits. The call is dropped when the object is destroyed before it runs. Any thread;
// the object must still exist at the moment of this call.
void QueueOnObject(QObject* object, std::function<void()> fn);

}  // namespace pagora
