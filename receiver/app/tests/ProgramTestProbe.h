#pragma once
// The program tests' side of WidgetProbe.cpp: the widgets of a run of the
// real Visorra by object name or class, where they are on the screen and
// whether they are shown. A receiver run started with probeEnvironment()
// carries the probe.
#include <QRect>
#include <QString>

#include <functional>
#include <string>
#include <vector>

namespace apptest {

struct ProbedItem {
    QString text;
    QRect rect;  // on the screen
};

struct ProbedWidget {
    QString name;
    QString className;
    QString text;
    QRect rect;  // on the screen
    bool visible = false;
    bool window = false;
    std::vector<ProbedItem> items;  // the rows of a list
};

class WidgetProbe {
public:
    // A probe whose socket lies in folder.
    explicit WidgetProbe(const QString& folder);

    // LD_PRELOAD and the socket, for Receiver::start's extra environment.
    std::vector<std::string> environment() const;

    // Every widget of that object name; empty when the program does not
    // answer (yet).
    std::vector<ProbedWidget> named(const QString& objectName) const;
    // Every widget of that class or of one derived from it.
    std::vector<ProbedWidget> ofClass(const QString& className) const;

    // The one shown widget of that object name, once there is exactly one
    // within ms; an empty rect when there is none.
    ProbedWidget waitForShown(const QString& objectName, int ms = 10000) const;

private:
    std::vector<ProbedWidget> ask(const QString& query) const;

    QString m_socket;
};

// The shown ones of a list.
std::vector<ProbedWidget> shownOnly(const std::vector<ProbedWidget>& widgets);

}  // namespace apptest
