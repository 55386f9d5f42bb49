#pragma once
#include <QCursor>
#include <QHash>
#include <QObject>

#include "NcFramelessWidgetState.h"

class QWidget;

// Makes frameless top-level widgets movable with the left mouse button and,
// where switched on, resizable by their 10 px edge band. One helper may serve
// several widgets; they share its options.
class NcFramelessHelper : public QObject {
    Q_OBJECT
public:
    explicit NcFramelessHelper(QObject* parent = nullptr);
    ~NcFramelessHelper() override;

    void setMovable(bool movable);
    void setResizable(bool resizable);
    // Drag or resize a rubber band instead of the widget; the widget takes
    // the band's geometry on release. Both off by default.
    void setRubberBandOnMove(bool on);
    void setRubberBandOnResize(bool on);

    bool movable() const { return m_options.movable; }
    bool resizable() const { return m_options.resizable; }

    // Serves the widget: frameless window flags, mouse tracking, hover
    // events. A widget already served only gets its remembered cursor reset.
    void attach(QWidget* widget);

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void forget(QObject* widget);

    NcFramelessOptions m_options;
    QCursor m_defaultCursor;
    QHash<QObject*, NcFramelessWidgetState*> m_states;
};
