#include "monitor/app/SharedImageWidget.h"

#include <QPainter>

namespace pagora {
namespace {
// 20 frames a second: smooth enough for a scrolling trace, and only changed parts are sent
// to the display, which keeps a monitor that runs for months cheap.
constexpr int kRefreshMs = 50;
}  // namespace

SharedImageWidget::SharedImageWidget(QSize size, QColor background, QWidget* parent)
    : QWidget(parent), image_(size, QImage::Format_RGB32) {
    image_.fill(background);
    setFixedSize(size);
    setAttribute(Qt::WA_OpaquePaintEvent);
    timer_.setInterval(kRefreshMs);
    connect(&timer_, &QTimer::timeout, this, &SharedImageWidget::RefreshNow);
    timer_.start();
}

QImage SharedImageWidget::Snapshot() const {
    auto lock = LockImage();
    return image_.copy();
}

void SharedImageWidget::MarkChangedLocked(const QRect& part) { changed_ |= part; }

void SharedImageWidget::RefreshNow() {
    QRect part;
    {
        auto lock = LockImage();
        part = changed_;
        changed_ = QRect();
    }
    if (!part.isEmpty()) update(part);
}

void SharedImageWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    auto lock = LockImage();
    painter.drawImage(0, 0, image_);
}

}  // namespace pagora
