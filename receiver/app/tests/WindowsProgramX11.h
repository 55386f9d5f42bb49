#pragma once
// What the window tests ask the test's X server, apart from the Qt
// headers: whether a selection has an owner (a window manager owns WM_S0,
// a compositing manager _NET_WM_CM_S0) and where a top-level window of a
// given title lies; and such a manager started for a test.
#include <gtest/gtest.h>

#include <QRect>
#include <QString>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "ProgramTestSupport.h"

// Xlib's display, declared here so that this header needs none of Xlib's
// macros.
typedef struct _XDisplay Display;

namespace apptest {

// The title of window w (_NET_WM_NAME, else WM_NAME) in UTF-8; empty when
// it has none.
std::string titleOf(Display* d, unsigned long w);

bool selectionOwned(const char* selection);
// The root-relative geometry of the first viewable window whose title
// (_NET_WM_NAME, else WM_NAME) is title in UTF-8; empty when none is.
QRect windowTitled(const std::string& title);
// The root-relative geometries of the viewable top-level windows (the
// root's children: on a bare X server, the programs' own windows), from
// the bottom of the stack to its top.
std::vector<QRect> viewableTopLevels();

// A viewable child of the root with the title of the window it shows: its
// own, or under a window manager that of the client in its frame.
struct StackedWindow {
    QRect rect;
    std::string title;
};
// The root's viewable children from the bottom of the stack to its top.
std::vector<StackedWindow> stackedTopLevels();
// Whether a window of that title is viewable and nothing stacked above it
// covers any part of it; why not in *why.
bool onTopOfItsPlace(const std::string& title, std::string* why = nullptr);

// Starts a window or compositing manager, argv, on the test's display with
// its standard error in log; true once it owns selection (within 10 s).
inline bool startManager(Process& manager, const std::vector<std::string>& argv, const char* selection,
                         const QString& log)
{
    return manager.start(argv, {"DISPLAY=" + env().display}, "/dev/null", log.toStdString()) &&
           pumpUntil([selection] { return selectionOwned(selection); }, 10000);
}

// openbox, with xcompmgr when asked, on the test's display for the life of
// this object; ended by their pids, and what openbox wrote on the root
// window (its work area would shrink the available area of every later
// program on the display) taken away again.
class ManagedDesktop {
public:
    // False with the managers' error output in *error when one did not start.
    bool start(bool compositor, const QString& logFolder, std::string* error);
    ~ManagedDesktop();

private:
    std::vector<std::unique_ptr<Process>> m_managers;
};

// The desktops a room's screen has: a bare X server, openbox, and openbox
// with xcompmgr.
struct Desktop {
    const char* name;
    bool managed;     // openbox runs
    bool compositor;  // and xcompmgr with it
};

inline const Desktop kBare{"bare", false, false};
inline const Desktop kOpenbox{"openbox", true, false};
inline const Desktop kComposited{"openbox_xcompmgr", true, true};

inline void PrintTo(const Desktop& d, std::ostream* os)
{
    *os << d.name;
}

// The managers of d in *desktop (none on a bare server), their error
// output in logFolder; a test fails when a manager is missing or did not
// start.
inline void startDesktop(const Desktop& d, const QString& logFolder, std::unique_ptr<ManagedDesktop>* desktop)
{
    if (!d.managed)
        return;
    VISORRA_REQUIRE_TOOL(haveProgram("openbox") && haveProgram("xprop"), "openbox and xprop");
    if (d.compositor) {
        VISORRA_REQUIRE_TOOL(haveProgram("xcompmgr"), "xcompmgr");
    }
    std::string error;
    *desktop = std::make_unique<ManagedDesktop>();
    ASSERT_TRUE((*desktop)->start(d.compositor, logFolder, &error)) << error;
}

}  // namespace apptest
