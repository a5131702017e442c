#pragma once
// The monitor's pictures, drawn in code so that they scale cleanly and need no binary files.

#include <QIcon>
#include <QPixmap>

namespace pagora {

inline constexpr int kStatusPictureWidth = 230;
inline constexpr int kStatusPictureHeight = 40;

// Green: the alarm function is on and capture runs.
QPixmap StatusOnPicture();
// Red: the alarm function is switched off.
QPixmap StatusOffPicture();
// Amber: the alarm function is on but no audio arrives; capture is being restarted.
QPixmap CaptureFaultPicture();
// 340 x 106 banner of the main window and the about box.
QPixmap ProductPicture();
// 30 x 30 question mark of the about button.
QPixmap QuestionMarkPicture();
// Program icon in four sizes.
QIcon ProgramIcon();

}  // namespace pagora
