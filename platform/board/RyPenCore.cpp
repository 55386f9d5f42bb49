#include "RyPenCore.h"

#include "RyCoreGraphicsScene.h"
#include "RyItemPresenceCommand.h"
#include "RyStrokeItem.h"

#include <QGraphicsSceneMouseEvent>
#include <QUndoStack>
#include <cmath>

namespace {
const QString kLocalKey = QStringLiteral("\x01local");
// No board reaches farther from its origin than this many pixels; a point
// beyond it is not drawn (a painter path would not even keep it, and a
// stroke begun there would have no first point).
constexpr qreal kMaxCoordinate = 1e9;
// The largest side of a stroke painted from a picture of its own; a
// stroke that spans more (points far off the board) is stroked at every
// repaint instead, since its picture would be as large as the stroke.
constexpr qreal kMostCachedSide = 2048;

bool onAnyBoard(const QPointF& p)
{
    return std::isfinite(p.x()) && std::isfinite(p.y()) && std::abs(p.x()) <= kMaxCoordinate &&
           std::abs(p.y()) <= kMaxCoordinate;
}
}

RyPenCore::RyPenCore(QObject* parent)
    : QObject(parent)
{
}

RyPenCore::~RyPenCore()
{
    if (QGraphicsScene* s = scene())
        s->removeEventFilter(this);
}

void RyPenCore::currentSceneChanged(QGraphicsScene* newScene)
{
    if (QGraphicsScene* old = scene())
        old->removeEventFilter(this);
    for (const QPointer<RyStrokeItem>& item : qAsConst(m_strokes)) {
        if (item)
            item->setInProgress(false);
    }
    m_strokes.clear();
    m_begun.clear();
    RyObjectCore::currentSceneChanged(newScene);
    if (newScene)
        newScene->installEventFilter(this);
}

void RyPenCore::remoteData(const QString& senderId, int kind, const QJsonObject& json)
{
    if (!m_canRemote || kind != PenKind || !scene())
        return;
    Point p;
    p.mouseType = json.value(QStringLiteral("mousetype")).toInt();
    p.pos = QPointF(json.value(QStringLiteral("x")).toDouble(), json.value(QStringLiteral("y")).toDouble());
    p.width = json.value(QStringLiteral("width")).toDouble();
    if (!onAnyBoard(p.pos))
        return;
    if (!std::isfinite(p.width) || p.width < 1)
        p.width = 1;
    const QString color = json.value(QStringLiteral("color")).toString();
    p.color = color.isEmpty() ? m_color : QColor(color);
    if (!p.color.isValid())
        p.color = m_color;
    p.uuid = QUuid(json.value(QStringLiteral("uuid")).toString());
    const QString key = senderId + QLatin1Char('/') + QString::number(json.value(QStringLiteral("id")).toInt());
    apply(key, p);
}

void RyPenCore::apply(const QString& key, const Point& p)
{
    switch (p.mouseType) {
    case MouseDown:
        finish(key);
        begin(key, p);
        break;
    case MouseUp:
        if (RyStrokeItem* item = m_strokes.value(key))
            item->addPoint(p.pos);
        else
            begin(key, p);
        finish(key);
        break;
    default:
        if (RyStrokeItem* item = m_strokes.value(key))
            extend(key, item, p.pos);
        else
            begin(key, p);
        break;
    }
}

void RyPenCore::extend(const QString& key, RyStrokeItem* item, const QPointF& point)
{
    item->addPoint(point);
    if (item->pointCount() < kPiecePoints)
        return;
    // The stroke goes on from here as a piece of its own.
    Point next;
    next.pos = point;
    next.width = item->pen().widthF();
    next.color = item->pen().color();
    next.uuid = item->itemUuid();
    finish(key);
    begin(key, next);
}

RyStrokeItem* RyPenCore::begin(const QString& key, const Point& p)
{
    while (m_strokes.size() >= kOpenStrokes && !m_begun.isEmpty())
        finish(m_begun.first());
    QPen pen(p.color);
    pen.setWidthF(p.width);
    auto* item = new RyStrokeItem(p.uuid, pen, p.pos);
    item->setInProgress(true);
    scene()->addItem(item);
    m_strokes.insert(key, item);
    m_begun.removeAll(key);
    m_begun.append(key);
    return item;
}

void RyPenCore::finish(const QString& key)
{
    m_begun.removeAll(key);
    QPointer<RyStrokeItem> item = m_strokes.take(key);
    if (!item)
        return;
    item->setInProgress(false);
    // A finished stroke no longer changes: the board paints it from a
    // picture of it instead of stroking its path again at every repaint.
    const QRectF bounds = item->boundingRect();
    if (bounds.width() <= kMostCachedSide && bounds.height() <= kMostCachedSide)
        item->setCacheMode(QGraphicsItem::ItemCoordinateCache);
    auto* s = qobject_cast<RyCoreGraphicsScene*>(item->scene());
    if (m_canRedo && s && s->undoStack())
        s->undoStack()->push(RyItemPresenceCommand::addition(s, item));
    if (s)
        s->settleOldItems();
}

bool RyPenCore::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != scene())
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::GraphicsSceneMousePress:
        return localMouse(static_cast<QGraphicsSceneMouseEvent*>(event), MouseDown);
    case QEvent::GraphicsSceneMouseMove:
        return localMouse(static_cast<QGraphicsSceneMouseEvent*>(event), MouseMove);
    case QEvent::GraphicsSceneMouseRelease:
        return localMouse(static_cast<QGraphicsSceneMouseEvent*>(event), MouseUp);
    default:
        return QObject::eventFilter(watched, event);
    }
}

bool RyPenCore::localMouse(QGraphicsSceneMouseEvent* event, int mouseType)
{
    const bool down = mouseType == MouseDown;
    if (down && event->button() != Qt::LeftButton)
        return false;
    if (mouseType == MouseUp && event->button() != Qt::LeftButton)
        return false;
    if (mouseType == MouseMove && !(event->buttons() & Qt::LeftButton))
        return false;
    if (!down && !m_strokes.contains(kLocalKey))
        return false;

    Point p;
    p.mouseType = mouseType;
    p.pos = event->scenePos();
    p.width = m_width;
    p.color = m_color;
    if (down)
        p.uuid = QUuid::createUuid();
    else if (RyStrokeItem* item = m_strokes.value(kLocalKey))
        p.uuid = item->itemUuid();
    else
        p.uuid = QUuid::createUuid();
    const bool stylus = event->source() != Qt::MouseEventNotSynthesized;
    apply(kLocalKey, p);

    QJsonObject json;
    json.insert(QStringLiteral("mousetype"), mouseType);
    json.insert(QStringLiteral("x"), p.pos.x());
    json.insert(QStringLiteral("y"), p.pos.y());
    json.insert(QStringLiteral("width"), p.width);
    json.insert(QStringLiteral("color"), p.color.name(p.color.alpha() == 255 ? QColor::HexRgb : QColor::HexArgb));
    json.insert(QStringLiteral("uuid"), p.uuid.toString(QUuid::WithoutBraces));
    json.insert(QStringLiteral("pen"), stylus);
    emit sendRemoteData(p.uuid, PenKind, json);
    event->accept();
    return true;
}
