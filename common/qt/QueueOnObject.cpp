/*
 * Qt::QueuedConnection defers fn even when the caller is already on the object's thread.
 */
#include "common/qt/QueueOnObject.h"

#include <QMetaObject>
#include <QObject>

namespace pagora {

void QueueOnObject(QObject* object, std::function<void()> fn) {
    QMetaObject::invokeMethod(object, std::move(fn), Qt::QueuedConnection);
}

}  // namespace pagora
