#pragma once
#include "RyObjectCore.h"

#include <QColor>
#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QUuid>

class RyStrokeItem;
class QGraphicsSceneMouseEvent;

// Draws pen strokes on the board it is bound to: the board's own mouse,
// touch or stylus input, and points that another board sent.
//
// A point is a JSON object with the keys "mousetype" (1 pen down, 2 move,
// 3 pen up; any other value continues the stroke), "x", "y" (board pixels),
// "width" (pen width in pixels), "id" (which pointer, for several at once),
// "color" (a colour name such as "#ff0000" or "#80ff0000"), "uuid" (the
// stroke's identity) and "pen" (true when drawn with a stylus).
//
// What a stroke in progress holds is bounded: a stroke of more than
// kPiecePoints points goes on as a new item of the same identity, colour and
// width from its last point (each piece its own undo step), and of more
// than kOpenStrokes strokes in progress at once the one begun first is
// finished.
class RyPenCore : public QObject, public RyObjectCore {
    Q_OBJECT
public:
    enum { PenKind = 2 };
    enum MouseType { MouseDown = 1, MouseMove = 2, MouseUp = 3 };
    static constexpr int kPiecePoints = 256;
    static constexpr int kOpenStrokes = 16;

    explicit RyPenCore(QObject* parent = nullptr);
    ~RyPenCore() override;

    void currentSceneChanged(QGraphicsScene* scene) override;

    // Points from another board are drawn only while this is on.
    void setIsCanRemote(bool on) { m_canRemote = on; }
    bool isCanRemote() const { return m_canRemote; }
    // Finished strokes go on the scene's undo stack only while this is on.
    void setIsCanRedo(bool on) { m_canRedo = on; }
    bool isCanRedo() const { return m_canRedo; }

    // The pen used for local strokes and for points that name no colour.
    void setPenColor(const QColor& color) { m_color = color; }
    QColor penColor() const { return m_color; }
    void setPenWidth(qreal width) { m_width = width; }
    qreal penWidth() const { return m_width; }

    // One point from another board; kinds other than PenKind are ignored.
    void remoteData(const QString& senderId, int kind, const QJsonObject& json);

signals:
    // One point of a local stroke, in the same form remoteData takes.
    void sendRemoteData(QUuid uuid, int kind, QJsonObject json);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Point {
        int mouseType = 0;
        QPointF pos;
        qreal width = 0;
        QColor color;
        QUuid uuid;
    };
    void apply(const QString& key, const Point& point);
    void extend(const QString& key, RyStrokeItem* item, const QPointF& point);
    RyStrokeItem* begin(const QString& key, const Point& point);
    void finish(const QString& key);
    bool localMouse(QGraphicsSceneMouseEvent* event, int mouseType);

    bool m_canRemote = false;
    bool m_canRedo = false;
    QColor m_color = QColor(255, 0, 0);
    qreal m_width = 4;
    // Strokes in progress, by sender and pointer; guarded because the board
    // may lose them at any time (cleared, undone, removed).
    QHash<QString, QPointer<RyStrokeItem>> m_strokes;
    // Their keys, the one begun first first.
    QList<QString> m_begun;
};
