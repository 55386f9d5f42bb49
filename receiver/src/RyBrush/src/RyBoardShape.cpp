#include "RyBoardShape.h"

#include "RyGraphicsScene.h"
#include "RyGraphicsView.h"

#include <QBitmap>
#include <QEvent>
#include <QImage>
#include <QPainter>

#include <algorithm>

namespace {
// A region outside every window: a shape of it shows nothing. (An empty
// region would mean no shape at all, the whole window.)
const QRegion kNothing(-1, -1, 1, 1);
// At most one new shape per pause; a stroke being drawn grows a little later
// on the screen than on the board. The X server's work for a shape grows
// with its rectangles, so the pause does too, within bounds.
constexpr int kPauseMs = 40;
constexpr int kLongestPauseMs = 400;
constexpr double kPauseMsPerRect = 0.01;

int pauseFor(int rects)
{
    return std::clamp(int(rects * kPauseMsPerRect), kPauseMs, kLongestPauseMs);
}
// Antialiased edges fade out; the fainter half of them is left out, as
// without a compositor it would show darkened.
constexpr Qt::ImageConversionFlags kOpaqueHalf = Qt::ThresholdAlphaDither;
} // namespace

RyBoardShape::RyBoardShape(RyGraphicsView* view, QObject* parent)
    : QObject(parent)
    , m_view(view)
    , m_wholeUpdateMode(view->viewportUpdateMode())
{
    connect(m_view->ryScene(), &QGraphicsScene::changed, this, &RyBoardShape::sceneChanged);
    m_view->installEventFilter(this);
    m_pause.setSingleShot(true);
    connect(&m_pause, &QTimer::timeout, this, [this] {
        if (m_dirty.isEmpty())
            return;
        follow();
        m_pause.start(pauseFor(m_drawn.rectCount()));
    });
}

void RyBoardShape::setShaped(bool shaped)
{
    m_shaped = shaped;
    // Shaped, every flush of the window is clipped to the shape by the X
    // server: only what changed is painted and flushed.
    m_view->setViewportUpdateMode(m_shaped ? QGraphicsView::MinimalViewportUpdate : m_wholeUpdateMode);
    m_dirty = QRegion();
    m_pause.stop();
    m_drawn = m_shaped ? drawnWithin(m_view->rect()) : QRegion();
    if (m_shaped)
        apply();
    else
        m_view->clearMask();
}

bool RyBoardShape::eventFilter(QObject* watched, QEvent* event)
{
    if (m_shaped && watched == m_view && event->type() == QEvent::Resize) {
        m_dirty = QRegion();
        m_pause.stop();
        m_drawn = drawnWithin(m_view->rect());
        apply();
    }
    return QObject::eventFilter(watched, event);
}

void RyBoardShape::sceneChanged(const QList<QRectF>& rects)
{
    // Unshaped, a compositor blends the whole window: nothing to follow.
    if (!m_shaped)
        return;
    for (const QRectF& r : rects)
        m_dirty |= m_view->mapFromScene(r).boundingRect().adjusted(-2, -2, 2, 2);
    m_dirty &= QRegion(m_view->rect());
    // The first change shows at once; those that follow within the pause
    // are gathered into one new shape after it.
    if (!m_pause.isActive()) {
        follow();
        m_pause.start(pauseFor(m_drawn.rectCount()));
    }
}

void RyBoardShape::follow()
{
    if (!m_shaped || m_dirty.isEmpty())
        return;
    const QRegion dirty = m_dirty;
    m_dirty = QRegion();
    // Only the changed parts are drawn again; many small parts as one.
    const QRegion before = m_drawn;
    if (dirty.rectCount() > 16) {
        const QRect area = dirty.boundingRect();
        m_drawn = (m_drawn - area) | drawnWithin(area);
    } else {
        for (const QRect& area : dirty)
            m_drawn = (m_drawn - area) | drawnWithin(area);
    }
    if (m_drawn != before)
        apply();
}

QRegion RyBoardShape::drawnWithin(const QRect& area) const
{
    if (area.isEmpty() || m_view->ryScene()->items().isEmpty())
        return QRegion();
    QImage image(area.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHints(m_view->renderHints());
        m_view->ryScene()->render(&painter, QRectF(image.rect()), m_view->mapToScene(area).boundingRect(),
                                  Qt::IgnoreAspectRatio);
    }
    const QBitmap opaque = QBitmap::fromImage(image.createAlphaMask(kOpaqueHalf));
    return QRegion(opaque).translated(area.topLeft());
}

void RyBoardShape::apply()
{
    // What becomes visible is exposed by the X server and painted then.
    m_view->setMask(m_drawn.isEmpty() ? kNothing : m_drawn);
}
