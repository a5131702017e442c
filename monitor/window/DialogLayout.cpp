/*
 * Places widgets and makes them findable: PlaceControl writes the object name "ctl<id>" and
 * FindControl searches for exactly that, so both must build it the same way.
 */
#include "monitor/window/DialogLayout.h"

#include <QString>
#include <QVariant>
#include <QWidget>

namespace pagora {

void PlaceControl(QWidget* widget, int id, const char* name, int x, int y, int width, int height) {
    widget->setGeometry(DluRect(x, y, width, height));
    if (id >= 0) {
        widget->setObjectName(QStringLiteral("ctl%1").arg(id));
        widget->setProperty(kControlIdProperty, id);
    } else {
        widget->setObjectName(QString::fromLatin1(name));
    }
}

QWidget* FindControl(const QWidget* root, int id) {
    return root->findChild<QWidget*>(QStringLiteral("ctl%1").arg(id));
}

}  // namespace pagora
