#include "RyAirPicListDelegate.h"

#include "RyAirPicBounds.h"
#include "RyAirPicRecord.h"
#include "RyAirPicThumbnail.h"
#include "RySenderName.h"

#include <QEvent>
#include <QDateTime>
#include <QFileInfo>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QSvgRenderer>

namespace {
RyAirPicRecord* recordOf(const QModelIndex& index)
{
    if (!index.isValid())
        return nullptr;
    const QVariant v = index.data(Qt::DisplayRole);
    if (!v.canConvert<RyAirPicRecord*>())
        return nullptr;
    return v.value<RyAirPicRecord*>();
}
} // namespace

RyAirPicListDelegate::RyAirPicListDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

QSize RyAirPicListDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    return QSize(140, 140);
}

void RyAirPicListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const
{
    const RyAirPicRecord* record = recordOf(index);
    if (!record)
        return;
    const QPoint origin = option.rect.topLeft();
    painter->save();
    painter->setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    painter->setPen(Qt::NoPen);
    painter->setBrush(QColor(0xD8, 0xD8, 0xD8));
    painter->drawRect(cellRect().translated(origin));

    QSvgRenderer check(record->checked ? QStringLiteral(":/img/pictures/redallChecked.svg")
                                       : QStringLiteral(":/img/pictures/redallUnchecked.svg"));
    if (check.isValid())
        check.render(painter, QRectF(checkRect().translated(origin)));

    const QImage image = record->thumbnailPending ? QImage() : pictureOf(record->path);
    if (!image.isNull())
        painter->drawImage(pictureRect().translated(origin), image);

    QFont font = painter->font();
    font.setPixelSize(12);
    painter->setFont(font);
    painter->setPen(QColor(0x33, 0x33, 0x33));
    painter->setBrush(QColor(0, 0, 0));
    painter->setOpacity(0.7);
    painter->drawRect(nameRect().translated(origin));
    painter->setPen(QColor(0xFF, 0xFF, 0xFF));
    // A name wider than the band is shortened at its end; drawn centred as
    // it is, the cell's edges would cut off both its ends.
    const QRect band = nameRect().translated(origin);
    const QString shown = RySenderName::fitted(record->senderName, record->senderId, painter->fontMetrics(),
                                               band.width() - 2 * kNameMargin);
    painter->drawText(band, Qt::AlignCenter, shown);
    painter->restore();
}

QImage RyAirPicListDelegate::pictureOf(const QString& path) const
{
    // Read within bounds, at the size it is drawn (stretched), once for
    // every version of the file: a grid repaints often while pictures come
    // in, and the same picture may fill many of its cells.
    const QString file = RyAirPicThumbnail::drawnFile(path);
    const QFileInfo info(file);
    const QString key = file + QLatin1Char('\n') + QString::number(info.lastModified().toMSecsSinceEpoch()) +
                        QLatin1Char('\n') + QString::number(info.size());
    if (const QImage* drawn = m_drawn.object(key))
        return *drawn;
    const QImage image = RyAirPicBounds::read(file, pictureRect().size());
    if (!image.isNull())
        m_drawn.insert(key, new QImage(image), int(image.sizeInBytes() / 1024) + 1);
    return image;
}

bool RyAirPicListDelegate::editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                                       const QModelIndex& index)
{
    if (!recordOf(index))
        return false;
    switch (event->type()) {
    case QEvent::MouseMove:
        m_moved = true;
        break;
    case QEvent::MouseButtonRelease: {
        const bool moved = m_moved;
        m_moved = false;
        const QPoint p = static_cast<QMouseEvent*>(event)->pos();
        if (!moved && cellRect().translated(option.rect.topLeft()).contains(p))
            emit clickedCheck(index.row());
        break;
    }
    default:
        break;
    }
    return true;
}
