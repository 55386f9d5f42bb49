#pragma once
#include <QPointer>

#include "RyVideoVolumeProcessbar.h"
#include <QTimer>
#include <QWidget>

class QFrame;
class QPushButton;
class RyVideoCustomSlider;
class RyVideoVolumeProcessbar;

// The rounded dark bar over a media cell: play/pause button, progress
// slider with times, and a volume button that opens a small volume popup.
// The progress slider counts in steps of stepMs milliseconds.
class RyVideoProgressBar : public QWidget {
    Q_OBJECT
public:
    explicit RyVideoProgressBar(QWidget* parent = nullptr);
    ~RyVideoProgressBar() override;

    void setProgress(qint64 positionMs, qint64 durationMs);
    int playTime() const;   // seconds
    int totalTime() const;  // seconds
    int durationMs() const;
    // 1 playing (play button unchecked), 3 paused at the end, 2 paused.
    int buttonState() const;
    int volume() const;
    // Ignored above 100; below the slider's minimum it stays at 0.
    void setVolume(int value);
    void setPlayChecked(bool checked);
    // Moves the slider to steps and reports it as a move of the handle.
    void setPosition(int steps);
    void setStepMs(int ms);
    int stepMs() const { return m_stepMs; }

    QPushButton* playButton() const { return m_btnPlay; }
    QPushButton* volumeButton() const { return m_volumBtn; }
    RyVideoCustomSlider* progressSlider() const { return m_slider; }
    RyVideoVolumeProcessbar* volumePopup() const { return m_popup.data(); }

signals:
    void sliderPressed();
    void sliderMoved(int value);
    void sliderRelease();
    void playStatus(bool play);
    void volumeSliderMoved(int value);

private slots:
    void on_btnPlay_toggled(bool checked);
    void on_volumBtn_clicked();

private:
    void onPopupVolume(int value);

    QFrame* m_frame = nullptr;
    QPushButton* m_btnPlay = nullptr;
    RyVideoCustomSlider* m_slider = nullptr;
    QPushButton* m_volumBtn = nullptr;
    QPointer<RyVideoVolumeProcessbar> m_popup; // owned by the cell, which may delete it first
    QTimer m_popupTimer;
    int m_stepMs = 1000;
};
