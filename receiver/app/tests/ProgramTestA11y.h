#pragma once
// The desktop's accessibility bus, as a screen reader has it: a session bus
// of the test's own with the AT-SPI bus on it. A program started with
// programEnvironment() publishes its widgets there, and the test finds them
// on the screen by role and name, as assistive tools do, instead of by
// where a layout happened to put them.
#include <QRect>
#include <QString>

#include <string>
#include <vector>

#include "ProgramTestSupport.h"

namespace apptest {

class AccessibilityBus {
public:
    AccessibilityBus() = default;
    ~AccessibilityBus();
    AccessibilityBus(const AccessibilityBus&) = delete;
    AccessibilityBus& operator=(const AccessibilityBus&) = delete;

    // Starts the buses; false when a tool is missing or they did not come up.
    bool start();
    // What a program needs in its environment to publish its widgets here.
    std::vector<std::string> programEnvironment() const;

    struct Element {
        QString name;
        QRect rect;  // on the screen
    };
    // Visorra's showing elements of this role ("push button", "label", ...)
    // and name ("*" for any), within the top-level window named window when
    // one is given, in the order of the tree. Their rectangles stand where
    // the X server has their top-level window, whatever the program thinks.
    std::vector<Element> elements(const QString& role, const QString& name, const QString& window = QString()) const;
    // The screen rectangles of those elements.
    std::vector<QRect> find(const QString& role, const QString& name, const QString& window = QString()) const;
    // Waits up to ms for one such element and gives where it is.
    bool waitFor(const QString& role, const QString& name, QRect* where, int ms,
                 const QString& window = QString()) const;
    // Every showing element of Visorra, a line each, for a failure's message.
    QString dump() const;
    // Waits up to ms until no such element shows.
    bool waitGone(const QString& role, const QString& name, int ms, const QString& window = QString()) const;

private:
    QString m_dir;
    std::string m_sessionAddress;
    std::string m_a11yAddress;
    Process m_session;
    Process m_launcher;
};

}  // namespace apptest
