#pragma once
#include <QColor>
#include <QImage>
#include <QString>

#include <functional>

class QApplication;

// One QApplication per test process on an Xvfb of the test's own (started
// on first use, with private runtime and cache folders). Null when Xvfb
// could not be started; the caller fails then.
QApplication* avGuiApp();

// A PulseAudio server of the test process's own with a null sink, started
// on first use (before the QApplication, so Qt's sound finds it). False
// when it could not be started.
bool avPulse();

// Waits, processing events, until cond holds or timeoutMs passed.
bool avWaitFor(const std::function<bool()>& cond, int timeoutMs);

// A short test clip made with the ffmpeg program: testsrc video (and a
// sine tone when withSound) of the given length. Empty when ffmpeg failed.
QString avMakeClip(const QString& dir, const QString& name, int seconds, bool withSound = true,
                   const QString& size = "320x240");

// Mean colour of a rectangle of an image.
QColor avMeanColour(const QImage& image, const QRect& area);
// Whether a colour is near the wanted one (each channel within tolerance).
bool avNear(const QColor& got, const QColor& want, int tolerance = 40);
