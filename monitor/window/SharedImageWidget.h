#pragma once
// A widget that shows an image another thread paints. The painting thread changes the image
// under the widget's own short lock and marks it changed; the window thread repaints from it
// on a timer. The painter never waits for the window thread's event loop.

#include <QImage>
#include <QTimer>
#include <QWidget>
#include <mutex>

namespace pagora {

class SharedImageWidget : public QWidget {
    Q_OBJECT
public:
    SharedImageWidget(QSize size, QColor background, QWidget* parent);

    // Copy of the current image (window thread or tests).
    QImage Snapshot() const;
    // Repaints at once if the image has changed since the last repaint.
    void RefreshNow();

protected:
    // For the painting side: hold the lock while touching Image() and marking what changed.
    std::unique_lock<std::mutex> LockImage() const { return std::unique_lock(mMutex); }
    QImage& Image() { return mImage; }
    // Lock held: only this part needs repainting (the whole image when none is given).
    void MarkChangedLocked(const QRect& part);
    void MarkChangedLocked() { MarkChangedLocked(mImage.rect()); }

    void paintEvent(QPaintEvent* event) override;

private:
    mutable std::mutex mMutex;
    QImage mImage;
    QRect mChanged;  // guarded by mutex_
    QTimer mTimer;
};

}  // namespace pagora
