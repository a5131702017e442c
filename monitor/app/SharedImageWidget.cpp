#include "monitor/app/SharedImageWidget.h"

#include <QPainter>

namespace pagora {
namespace {
// About 25 frames a second: smooth enough for a scrolling trace, cheap when idle.
constexpr int kRefreshMs = 40;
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

void SharedImageWidget::RefreshNow() {
    if (changed_.exchange(false, std::memory_order_acq_rel)) update();
}

void SharedImageWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    auto lock = LockImage();
    painter.drawImage(0, 0, image_);
}

}  // namespace pagora
