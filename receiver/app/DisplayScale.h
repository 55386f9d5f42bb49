#pragma once
// The screen scale fixed before any window exists, and the check that
// records the display in the settings file and tells whether the
// application must be built again because the scale or the screen size
// changed since the last start.
#include <QSize>
#include <QString>

class COption;

namespace startup {

// No more passes than this: a display whose scale never settles (the
// device pixel ratio does not follow the scale set) still gets a window.
constexpr int kMaxDisplayPasses = 3;

// The scale for a screen of rheight physical rows: 3 from 2880 rows, 2 from
// 1920, 1 from 960, else the stored scale.
double scaleForHeight(int rheight, double storedScale);

// The scale as QT_SCALE_FACTOR takes it: the shortest decimal form with at
// most six significant digits (3.0 gives "3").
QString scaleText(double scale);

// Sets the environment and attributes before the application object
// exists; the settings file is found from programPath (argv[0]).
void applyDisplayScale(const char* programPath);

// The screen in physical pixels: each side of the logical size times the
// ratio, rounded half away from zero.
QSize physicalSize(const QSize& logical, double ratio);

// Compares the stored scale and width with the display and records it.
// True when they differed (the application must then be built again).
bool recordDisplay(COption& option, double ratio, const QSize& logical);

// recordDisplay with the application's device pixel ratio and the primary
// screen, on the settings file of the running application.
bool checkDisplayChange();

}  // namespace startup
