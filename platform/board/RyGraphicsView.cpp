#include "RyGraphicsView.h"

#include "RyGraphicsScene.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

RyGraphicsView::RyGraphicsView(QWidget* parent)
    : QGraphicsView(parent)
    , m_scene(new RyGraphicsScene(this))
{
    setScene(m_scene);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setTransformationAnchor(QGraphicsView::NoAnchor);
    setResizeAnchor(QGraphicsView::NoAnchor);
    setViewportUpdateMode(QGraphicsView::FullViewportUpdate);
    setRenderHint(QPainter::Antialiasing, true);
    setMouseTracking(false);
    fitSceneToView();
}

RyGraphicsView::~RyGraphicsView()
{
    // The scene goes first, while the view it belongs to is still whole.
    setScene(nullptr);
    delete m_scene;
    m_scene = nullptr;
}

void RyGraphicsView::setStylus(int mode)
{
    m_stylus = mode & StylusAll;
}

void RyGraphicsView::setBackColor(const QColor& color)
{
    m_backColor = color;
    resetCachedContent();
    viewport()->update();
}

void RyGraphicsView::setIsBackColor(bool on)
{
    m_isBackColor = on;
    resetCachedContent();
    viewport()->update();
}

void RyGraphicsView::drawBackground(QPainter* painter, const QRectF& rect)
{
    if (!m_isBackColor) {
        QGraphicsView::drawBackground(painter, rect);
        return;
    }
    painter->save();
    // Source, not source-over: a transparent colour must clear what was there.
    painter->setCompositionMode(QPainter::CompositionMode_Source);
    painter->fillRect(rect, m_backColor);
    painter->restore();
}

void RyGraphicsView::resizeEvent(QResizeEvent* event)
{
    QGraphicsView::resizeEvent(event);
    fitSceneToView();
}

void RyGraphicsView::fitSceneToView()
{
    resetTransform();
    m_scene->setSceneRect(QRectF(QPointF(0, 0), QSizeF(viewport()->size())));
    horizontalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(0);
}

bool RyGraphicsView::accepts(const QMouseEvent* event) const
{
    const bool fromMouse = event->source() == Qt::MouseEventNotSynthesized;
    return fromMouse ? (m_stylus & StylusMouse) != 0 : (m_stylus & StylusTouch) != 0;
}

void RyGraphicsView::mousePressEvent(QMouseEvent* event)
{
    if (accepts(event))
        QGraphicsView::mousePressEvent(event);
    else
        event->ignore();
}

void RyGraphicsView::mouseMoveEvent(QMouseEvent* event)
{
    if (accepts(event))
        QGraphicsView::mouseMoveEvent(event);
    else
        event->ignore();
}

void RyGraphicsView::mouseReleaseEvent(QMouseEvent* event)
{
    if (accepts(event))
        QGraphicsView::mouseReleaseEvent(event);
    else
        event->ignore();
}

void RyGraphicsView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (accepts(event))
        QGraphicsView::mouseDoubleClickEvent(event);
    else
        event->ignore();
}
