#pragma once
// Controls placed in dialog units, with the numeric ids that the layout table and tests look
// controls up by.

#include "common/qt/DialogUnits.h"

class QWidget;

namespace pagora {

// Property that carries a control's numeric id; the object name is "ctl<id>" as well.
inline constexpr const char* kControlIdProperty = "controlId";

// Places the widget at the dialog-unit rectangle and gives it its id (id < 0: no id, the
// name is used as the object name).
void PlaceControl(QWidget* widget, int id, const char* name, int x, int y, int width, int height);

// The child of `root` carrying the id, or nullptr.
QWidget* FindControl(const QWidget* root, int id);

}  // namespace pagora
