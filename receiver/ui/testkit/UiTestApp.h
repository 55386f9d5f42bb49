#pragma once
#include <QString>
#include <functional>

#include "UiTestPrint.h"

class QImage;
class QRect;
class QColor;

// One QApplication per test process on the offscreen platform, with private
// runtime, cache and config folders so parallel tests never share them.
void uiTestApp();

// Runs the event loop until pred() holds or timeoutMs passed; returns pred().
bool waitUntil(const std::function<bool()>& pred, int timeoutMs = 5000);

// Share of the pixels of region r of img whose colour lies within tolerance
// (per channel) of c; 0..1.
double colourCoverage(const QImage& img, const QRect& r, const QColor& c, int tolerance = 16);

// A new empty folder under the system's temporary folder, removed at exit.
QString uiTestTempDir();
