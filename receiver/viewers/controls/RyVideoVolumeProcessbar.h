#pragma once
#include <QWidget>

class QSlider;

// The small vertical volume slider that pops up over a media cell's bar.
// Range 0 to 100, 25 at first (the value whose gain is 1.0 at the cell).
class RyVideoVolumeProcessbar : public QWidget {
    Q_OBJECT
public:
    explicit RyVideoVolumeProcessbar(QWidget* parent = nullptr);

    QSlider* slider() const { return m_slider; }

signals:
    // For the slider's sliderMoved and for its valueChanged.
    void volumeSliderMoved(int volue);

private:
    QSlider* m_slider = nullptr;
};
