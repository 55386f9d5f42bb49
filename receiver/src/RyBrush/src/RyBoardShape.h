#pragma once
#include <QGraphicsView>
#include <QList>
#include <QObject>
#include <QRectF>
#include <QRegion>
#include <QTimer>

class RyGraphicsView;

// Keeps a top-level board's visible region to what its scene draws, as
// read off what the view painted. Without
// a compositing manager the X server shows a translucent window's pixels as
// they are, so the transparent rest of the board would cover the screen in
// black; shaped, the window is there only where a stroke is, and everything
// around shows what lies under it (on the screen and in a copy of it).
// Unshaped, the board is one whole window whose alpha a compositor blends.
class RyBoardShape : public QObject {
    Q_OBJECT
public:
    explicit RyBoardShape(RyGraphicsView* view, QObject* parent = nullptr);

    void setShaped(bool shaped);
    bool isShaped() const { return m_shaped; }
    // What the scene draws, in the view's coordinates (followed only while
    // shaped).
    QRegion drawnRegion() const { return m_drawn; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void customEvent(QEvent* event) override;

private:
    void reread();
    void follow();
    QRegion drawnWithin(const QRect& area) const;
    void apply();
    void shapeWindow(const QRegion& shape);

    RyGraphicsView* m_view;
    QGraphicsView::ViewportUpdateMode m_wholeUpdateMode;
    bool m_shaped = false;
    QRegion m_drawn;
    // Parts the view painted anew: being painted, and painted but not yet
    // followed; and the pause that gathers them: every new shape costs the
    // X server work that grows with the shape's size.
    QRegion m_painting;
    bool m_readPosted = false;
    QRegion m_dirty;
    QTimer m_pause;
};
