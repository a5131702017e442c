/*
 * Compares a started main window with a fixed table of its controls. Each row finds its widget by
 * control id or, where the id is -1, by object name, then checks its geometry, visibility, id and
 * text. Places are written in dialog units and go through the same conversion header as the
 * window's own layout, so the window has to be built and shown before the check runs.
 */
#include "tests/monitor/window/MainWindowLayout.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <vector>

#include "monitor/window/DialogLayout.h"
#include "monitor/window/MainDialog.h"

namespace pagora::test {
namespace {

// Tries the widget kinds one after another, since Qt has no common text accessor; a group box
// answers with its title. Any other kind gives a null string.
QString TextOf(QWidget* widget) {
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) return button->text();
    if (auto* label = qobject_cast<QLabel*>(widget)) return label->text();
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) return edit->text();
    if (auto* group = qobject_cast<QGroupBox*>(widget)) return group->title();
    return QString();
}

}  // namespace

void ExpectStartedMainWindowLayout(const MainDialog& window) {
    // The size in dialog units is 433 x 342: 649.5 rounds to 650 and 555.75 to 556.
    EXPECT_EQ(window.size(), QSize(650, 556));
    EXPECT_EQ(window.windowTitle(), QString("Zelvano Pagora"));
    struct Case {
        int id;
        const char* name;
        // In dialog units; {27, 166, 174, 133} becomes 41, 270, 261 x 216 pixels.
        QRect dlu;
        bool visible;
        // nullptr skips the text check, while "" demands an empty text.
        const char* text;
    };
    const std::vector<Case> cases = {
        {-1, "productPicture", {9, 4, 228, 66}, true, nullptr},
        {1003, nullptr, {253, 4, 138, 19}, true, "Pagora jetzt deaktivieren"},
        {1019, nullptr, {395, 4, 22, 19}, true, ""},
        {-1, "statusGroup", {252, 30, 165, 40}, true, "Aktueller Status"},
        {1020, nullptr, {258, 40, 154, 25}, true, ""},
        {1021, nullptr, {252, 73, 165, 13}, true, "Alarmierung testen"},
        {-1, "signalGroup", {9, 74, 202, 244}, true, "Anliegendes Signal (Input)"},
        {101, nullptr, {27, 85, 174, 69}, true, nullptr},
        {-1, "hertzLabel", {16, 155, 9, 9}, true, "Hz"},
        {1016, nullptr, {17, 166, 6, 133}, true, nullptr},
        {1002, nullptr, {27, 166, 174, 133}, true, nullptr},
        {-1, "logGroup", {252, 90, 165, 228}, true, "Auswertung"},
        {1015, nullptr, {258, 101, 153, 214}, true, nullptr},
        {-1, "bitsGroup", {164, 313, 82, 22}, false, "Bits per sample"},
        {1005, nullptr, {177, 321, 24, 10}, false, "8"},
        {1006, nullptr, {211, 321, 23, 10}, false, "16"},
        {-1, "rateLabel", {251, 310, 77, 10}, false, "Sampling Frequency"},
        {1008, nullptr, {349, 310, 61, 51}, false, nullptr},
        {-1, "pointsLabel", {251, 326, 77, 10}, false, "Points per Transform"},
        {1014, nullptr, {349, 326, 61, 95}, false, nullptr},
        {-1, "speedLabel", {3, 322, 73, 10}, false, "Speed (FFT's per sec)"},
        {1013, nullptr, {77, 322, 20, 12}, false, "29"},
        {1012, nullptr, {101, 322, 61, 12}, false, nullptr},
        {-1, "incident", {258, 252, 153, 63}, false, nullptr},
    };
    for (const Case& c : cases) {
        QWidget* widget =
            c.id >= 0 ? FindControl(&window, c.id) : window.findChild<QWidget*>(c.name);
        // A missing widget ends the whole check here, because the lines below dereference it. Rows
        // found by id have a null name, which must not be streamed.
        ASSERT_NE(widget, nullptr) << c.id << " " << (c.name ? c.name : "");
        const QRect expected = DluRect(c.dlu.x(), c.dlu.y(), c.dlu.width(), c.dlu.height());
        EXPECT_EQ(widget->geometry(), expected) << widget->objectName().toStdString();
        // Qt reports a child as visible only when its ancestors are shown too, so a window not yet
        // shown would fail the rows that expect true.
        EXPECT_EQ(widget->isVisible(), c.visible) << widget->objectName().toStdString();
        if (c.id >= 0) {
            EXPECT_EQ(widget->property(kControlIdProperty).toInt(), c.id);
        }
        if (c.text) {
            EXPECT_EQ(TextOf(widget), QString(c.text)) << widget->objectName().toStdString();
        }
    }
    EXPECT_EQ(FindControl(&window, 1002)->size(), QSize(261, 216));
    EXPECT_TRUE(window.Controls().toggle->isDefault());
    EXPECT_TRUE(window.Controls().speedText->isReadOnly());
}

}  // namespace pagora::test
