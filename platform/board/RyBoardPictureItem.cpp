#include "RyBoardPictureItem.h"

#include "RyGraphicsItem.h"

#include <QPainter>
#include <QStyleOptionGraphicsItem>

#include <limits>

RyBoardPictureItem::RyBoardPictureItem(const QSize& size)
    : m_picture(size.expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied)
{
    m_picture.fill(Qt::transparent);
    // Below every item: what went into the picture came before them.
    setZValue(std::numeric_limits<qreal>::lowest());
    setFlag(ItemUsesExtendedStyleOption, true);
    setAcceptedMouseButtons(Qt::NoButton);
}

void RyBoardPictureItem::paintIn(RyGraphicsItem* item)
{
    const QRectF where = item->sceneBoundingRect();
    {
        QPainter painter(&m_picture);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setTransform(item->sceneTransform());
        QStyleOptionGraphicsItem option;
        option.exposedRect = item->boundingRect();
        item->paint(&painter, &option, nullptr);
    }
    // The board looks the same: only the part under the item is painted anew.
    update(where);
}

QRectF RyBoardPictureItem::boundingRect() const
{
    return QRectF(QPointF(0, 0), QSizeF(m_picture.size()));
}

void RyBoardPictureItem::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget*)
{
    const QRectF exposed = option->exposedRect.intersected(boundingRect());
    if (exposed.isEmpty())
        return;
    const QRect source = exposed.toAlignedRect().intersected(m_picture.rect());
    painter->drawImage(QRectF(source), m_picture, QRectF(source));
}
