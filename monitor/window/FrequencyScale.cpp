/*
 * Works out the tick rows of a frequency axis and draws them into an image. Redraw does this work
 * when called, and paintEvent merely copies the finished image.
 */
#include "monitor/window/FrequencyScale.h"

#include <QPainter>

#include "monitor/window/DialogLayout.h"

namespace pagora {

std::vector<ScaleTick> FrequencyTicks(int height, int transformSize, int sampleRate) {
    std::vector<ScaleTick> ticks;
    if (sampleRate <= 0) return ticks;
    // Rows per 1000 Hz, rounded down. 2048 points at 11025 Hz give 185, so step is 18 and ticks
    // come every 100 Hz. 256 points at 44100 Hz give 5, so step is 0 and ticks come every 5 rows,
    // all long.
    const int perKHz = static_cast<int>(static_cast<long long>(transformSize) * 1000 / sampleRate);
    const int step = perKHz / 10;
    const int half = transformSize / 2;
    const bool hundreds = step >= 3;
    const int rowsPerTick = hundreds ? step : perKHz;
    if (rowsPerTick <= 0) return ticks;  // a tick per zero rows would never end
    int acc = 0, k = 0;
    for (int y = height - 1; half > 0 && y > 0;) {
        const int length = (!hundreds || k % 10 == 0) ? 6 : 3;
        ticks.push_back({y, length});
        ++k;
        acc += rowsPerTick;
        y -= rowsPerTick;
        if (acc >= half) break;
    }
    return ticks;
}

FrequencyScale::FrequencyScale(QWidget* parent) : QWidget(parent) {
    setFixedSize(DluSize(6, 133));
    // Qt no longer clears the background, so the picture must cover the whole widget; the fixed
    // size ensures that.
    setAttribute(Qt::WA_OpaquePaintEvent);
    mPicture = QImage(size(), QImage::Format_RGB32);
    mPicture.fill(Qt::white);
}

void FrequencyScale::Redraw(int transformSize, int sampleRate) {
    QImage picture(size(), QImage::Format_RGB32);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    painter.setPen(Qt::black);
    const int right = picture.width() - 1;
    // The axis lies in the last visible column; ticks end on it.
    painter.drawLine(right, 0, right, picture.height() - 1);
    for (const ScaleTick& tick : FrequencyTicks(picture.height(), transformSize, sampleRate)) {
        painter.drawLine(right - tick.length + 1, tick.row, right, tick.row);
    }
    painter.end();
    mPicture = picture;
    update();
}

void FrequencyScale::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawImage(0, 0, mPicture);
}

}  // namespace pagora
