#pragma once
// Control 1016: frequency ticks left of the spectrogram, one pixel row per spectrum bin counted
// upward from the bottom row, as the spectrogram plots them. Window thread only.

#include <QImage>
#include <QWidget>
#include <vector>

namespace pagora {

struct ScaleTick {
    int row;     // pixel row
    int length;  // pixels, ending at the right edge
    friend bool operator==(const ScaleTick&, const ScaleTick&) = default;
};

// Ticks for a strip `height` rows high: every 100 Hz (long ones every 1000 Hz) when 100 Hz
// spans at least 3 rows, else every 1000 Hz; only the lower half of the transform's bins.
std::vector<ScaleTick> FrequencyTicks(int height, int transformSize, int sampleRate);

class FrequencyScale : public QWidget {
    Q_OBJECT
public:
    explicit FrequencyScale(QWidget* parent);

    // Rebuilds the picture for a transform of `transformSize` points at `sampleRate` Hz.
    void Redraw(int transformSize, int sampleRate);
    const QImage& Picture() const { return mPicture; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage mPicture;
};

}  // namespace pagora
