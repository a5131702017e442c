#pragma once
// Window geometry in dialog units of the 8-point dialog font, turned into fixed pixels
// (96 dpi), and the numeric control ids that tests and the controller look controls up by.

#include <QRect>
#include <QSize>

class QWidget;

namespace pagora {

// Pixels of a horizontal (x * 6 / 4) or vertical (y * 13 / 8) dialog-unit value, halves up.
int DluToPixelsX(int dlu);
int DluToPixelsY(int dlu);
QRect DluRect(int x, int y, int width, int height);
QSize DluSize(int width, int height);

// Property that carries a control's numeric id; the object name is "ctl<id>" as well.
inline constexpr const char* kControlIdProperty = "controlId";

// Places the widget at the dialog-unit rectangle and gives it its id (id < 0: no id, the
// name is used as the object name).
void PlaceControl(QWidget* widget, int id, const char* name, int x, int y, int width, int height);

// The child of `root` carrying the id, or nullptr.
QWidget* FindControl(const QWidget* root, int id);

}  // namespace pagora
