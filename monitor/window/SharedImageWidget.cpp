#include "monitor/window/SharedImageWidget.h"

#include <QPainter>

namespace pagora {
namespace {
// 10 frames a second: the trace arrives in bursts five times a second anyway (the capture's
// period), and only changed parts are sent to the display, which keeps a monitor that runs
// for months cheap.
constexpr int kRefreshMs = 100;
}  // namespace

SharedImageWidget::SharedImageWidget(QSize size, QColor background, QWidget* parent)
    : QWidget(parent), mImage(size, QImage::Format_RGB32) {
    mImage.fill(background);
    setFixedSize(size);
    setAttribute(Qt::WA_OpaquePaintEvent);
    mTimer.setInterval(kRefreshMs);
    connect(&mTimer, &QTimer::timeout, this, &SharedImageWidget::RefreshNow);
    mTimer.start();
}

QImage SharedImageWidget::Snapshot() const {
    auto lock = LockImage();
    return mImage.copy();
}

void SharedImageWidget::MarkChangedLocked(const QRect& part) { mChanged |= part; }

void SharedImageWidget::RefreshNow() {
    QRect part;
    {
        auto lock = LockImage();
        part = mChanged;
        mChanged = QRect();
    }
    if (!part.isEmpty()) update(part);
}

void SharedImageWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    auto lock = LockImage();
    painter.drawImage(0, 0, mImage);
}

}  // namespace pagora
