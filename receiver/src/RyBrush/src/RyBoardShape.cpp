#include "RyBoardShape.h"

#include "RyGraphicsScene.h"
#include "RyGraphicsView.h"

#include <QBackingStore>
#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QPaintEvent>
#include <QVector>
#include <QWindow>

#include <algorithm>
#include <cmath>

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
constexpr int kOpaqueAlpha = 128;

QEvent::Type paintedEvent()
{
    static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
    return type;
}

// The spans of row y of image (within left..right) whose alpha is at least
// kOpaqueAlpha, as pairs of first and last column.
void opaqueSpans(const QImage& image, int y, int left, int right, QVector<QPair<int, int>>& spans)
{
    spans.clear();
    const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    int x = left;
    while (x <= right) {
        while (x <= right && qAlpha(line[x]) < kOpaqueAlpha)
            ++x;
        if (x > right)
            break;
        const int first = x;
        while (x <= right && qAlpha(line[x]) >= kOpaqueAlpha)
            ++x;
        spans.append({first, x - 1});
    }
}

// The opaque part of area of image (ARGB32 or ARGB32_Premultiplied) as a
// region: one band of rectangles for each run of rows with the same spans.
QRegion opaqueRegion(const QImage& image, const QRect& area)
{
    const QRect r = area.intersected(image.rect());
    if (r.isEmpty())
        return QRegion();
    QVector<QRect> rects;
    QVector<QPair<int, int>> band, row;
    int bandTop = r.top();
    auto closeBand = [&](int bottom) {
        for (const auto& s : band)
            rects.append(QRect(QPoint(s.first, bandTop), QPoint(s.second, bottom)));
    };
    for (int y = r.top(); y <= r.bottom(); ++y) {
        opaqueSpans(image, y, r.left(), r.right(), row);
        if (y == r.top()) {
            band = row;
            continue;
        }
        if (row != band) {
            closeBand(y - 1);
            band = row;
            bandTop = y;
        }
    }
    closeBand(r.bottom());
    QRegion region;
    region.setRects(rects.constData(), rects.size());
    return region;
}
} // namespace

RyBoardShape::RyBoardShape(RyGraphicsView* view, QObject* parent)
    : QObject(parent)
    , m_view(view)
    , m_wholeUpdateMode(view->viewportUpdateMode())
{
    m_view->installEventFilter(this);
    m_view->viewport()->installEventFilter(this);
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
    m_painting = QRegion();
    m_pause.stop();
    m_drawn = QRegion();
    if (m_shaped) {
        apply();
        reread();
    } else {
        shapeWindow(QRegion());
    }
}

bool RyBoardShape::eventFilter(QObject* watched, QEvent* event)
{
    if (m_shaped && watched == m_view && event->type() == QEvent::Resize) {
        m_dirty = QRegion();
        m_pause.stop();
        reread();
    } else if (m_shaped && watched == m_view->viewport() && event->type() == QEvent::Paint) {
        // What this paint puts on the window is read off it once it is done
        // (a posted event runs after it).
        const QRegion painted = static_cast<QPaintEvent*>(event)->region().translated(m_view->viewport()->pos());
        m_painting |= painted & QRegion(m_view->rect());
        if (!m_painting.isEmpty() && !m_readPosted) {
            m_readPosted = true;
            QCoreApplication::postEvent(this, new QEvent(paintedEvent()));
        }
    }
    return QObject::eventFilter(watched, event);
}

void RyBoardShape::customEvent(QEvent* event)
{
    if (event->type() != paintedEvent()) {
        QObject::customEvent(event);
        return;
    }
    m_readPosted = false;
    if (!m_shaped)
        return;
    m_dirty |= m_painting;
    m_painting = QRegion();
    // The first change shows at once; those that follow within the pause
    // are gathered into one new shape after it.
    if (!m_pause.isActive() && !m_dirty.isEmpty()) {
        follow();
        m_pause.start(pauseFor(m_drawn.rectCount()));
    }
}

void RyBoardShape::reread()
{
    // The whole board, once the view has painted it again.
    m_view->viewport()->update();
}

void RyBoardShape::follow()
{
    if (!m_shaped || m_dirty.isEmpty())
        return;
    const QRegion dirty = m_dirty;
    m_dirty = QRegion();
    // Only the changed parts are read again; many small parts as one.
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
    // What the view last painted, as the window's backing store holds it:
    // the board's own pixels, whatever it draws and however much of it.
    QBackingStore* store = m_view->backingStore();
    const QImage* painted = store ? dynamic_cast<const QImage*>(store->paintDevice()) : nullptr;
    if (area.isEmpty() || !painted || painted->isNull() || !painted->hasAlphaChannel())
        return QRegion();
    const qreal ratio = painted->devicePixelRatio();
    const QRect scaled = ratio == 1 ? area
                                    : QRect(QPoint(int(area.left() * ratio), int(area.top() * ratio)),
                                            QSize(int(std::ceil(area.width() * ratio)),
                                                  int(std::ceil(area.height() * ratio))));
    QRegion found;
    if (painted->format() == QImage::Format_ARGB32 || painted->format() == QImage::Format_ARGB32_Premultiplied) {
        found = opaqueRegion(*painted, scaled);
    } else {
        const QImage part = painted->copy(scaled).convertToFormat(QImage::Format_ARGB32_Premultiplied);
        found = opaqueRegion(part, part.rect()).translated(scaled.topLeft());
    }
    if (ratio == 1)
        return found;
    QRegion unscaled;
    for (const QRect& r : found)
        unscaled |= QRect(QPoint(int(r.left() / ratio), int(r.top() / ratio)),
                          QPoint(int(std::ceil((r.right() + 1) / ratio)) - 1, int(std::ceil((r.bottom() + 1) / ratio)) - 1));
    return unscaled & QRegion(area);
}

void RyBoardShape::apply()
{
    shapeWindow(m_drawn.isEmpty() ? kNothing : m_drawn);
}

void RyBoardShape::shapeWindow(const QRegion& shape)
{
    // The shape goes to the window only, not to the widget: a widget's mask
    // would also clip every paint to it, so that what the view paints just
    // before the shape takes it in would be lost (an exposure only shows
    // what was painted), and painting through a clip of thousands of
    // rectangles costs more than the painting itself. The X server shows
    // the window within the shape and sends it input only there.
    (void)m_view->winId();
    if (QWindow* window = m_view->windowHandle())
        window->setMask(shape);
}
