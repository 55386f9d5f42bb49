#pragma once
#include <QCursor>
#include <QMargins>
#include <QPoint>
#include <QRect>
#include <Qt>

class QEvent;
class QMouseEvent;
class QRubberBand;
class QWidget;

// Options that one frameless helper shares with every widget it serves.
struct NcFramelessOptions {
    bool movable = true;
    bool resizable = true;
    bool rubberBandOnResize = false;
    bool rubberBandOnMove = false;
    bool globalPositions = true;
};

// Which parts of a widget's 10 px edge band a point lies on.
struct NcEdgeHit {
    bool onEdge = false;
    bool left = false;
    bool right = false;
    bool top = false;
    bool bottom = false;
    bool topLeft = false;
    bool bottomLeft = false;
    bool topRight = false;
    bool bottomRight = false;

    static constexpr int kBand = 10;
    // Tests point p against the frame rectangle r (both in the same coordinates).
    static NcEdgeHit test(const QRect& r, const QPoint& p);
};

// The mouse state of one widget served by the helper: the press, the edge it
// started on, the hover cursor and the optional rubber band.
class NcFramelessWidgetState {
public:
    NcFramelessWidgetState(const NcFramelessOptions* options, QWidget* widget,
                           const QCursor& defaultCursor);
    ~NcFramelessWidgetState();
    NcFramelessWidgetState(const NcFramelessWidgetState&) = delete;
    NcFramelessWidgetState& operator=(const NcFramelessWidgetState&) = delete;

    // Handles one mouse, hover or leave event of the widget.
    void handleEvent(QEvent* event);

    // Puts the widget back as it was before it was served. Not for a widget
    // that is being destroyed.
    void restoreWidget();

    void resetCursor(const QCursor& cursor) { m_widgetCursor = cursor; }
    // Creates or deletes the rubber band after an option changed.
    void updateRubberBand();

    QWidget* widget() const { return m_widget; }

private:
    QPoint eventPosition(QMouseEvent* e) const;
    QPoint hoverPosition(const QPoint& local) const;
    void press(QMouseEvent* e);
    void release(QMouseEvent* e);
    void move(QMouseEvent* e);
    void hover(const QPoint& pos);
    void resizeTo(const QPoint& pos);
    void updateCursorShape(const QPoint& pos);
    QMargins frameMargins() const;
    // The frame where the window system has it (Qt's idea for a child
    // widget, or without global positions).
    QRect frameOnScreen() const;
    // topLeft for the frame, moved as little as it takes to keep the whole
    // frame inside the work area of the screen the pointer is on.
    QPoint keptOnScreen(const QPoint& topLeft, const QPoint& pointer) const;
    void setFrameRect(const QRect& frame);

    const NcFramelessOptions* m_options;
    QWidget* m_widget;
    QRubberBand* m_rubberBand = nullptr;
    Qt::WindowFlags m_oldFlags;
    bool m_wasVisible = false;
    QPoint m_pressOffset;
    bool m_pressed = false;
    NcEdgeHit m_pressEdge;
    NcEdgeHit m_hoverEdge;
    bool m_cursorChanged = false;
    QCursor m_widgetCursor;
    bool m_globalPositions;
};
