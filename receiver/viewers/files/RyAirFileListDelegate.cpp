#include "RyAirFileListDelegate.h"

#include "RyAirFileKinds.h"
#include "RyAirFileRecord.h"
#include "RyAirPicBounds.h"
#include "RyAirPicThumbnail.h"

#include <QAbstractItemView>
#include <QDebug>
#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>
#include <QSvgRenderer>

static void initFileRowResources()
{
    Q_INIT_RESOURCE(visorra_files);
}

namespace {
RyAirFileRecord* recordOf(const QModelIndex& index)
{
    if (!index.isValid())
        return nullptr;
    const QVariant v = index.data(Qt::DisplayRole);
    if (!v.canConvert<RyAirFileRecord*>())
        return nullptr;
    return v.value<RyAirFileRecord*>();
}

void drawSvg(QPainter* painter, const QString& file, const QRectF& target)
{
    QSvgRenderer renderer(file);
    if (renderer.isValid())
        renderer.render(painter, target);
}

// Reads the picture no bigger than needed for the box and draws it centred,
// aspect ratio kept. Nothing is drawn when it does not load.
void drawPicture(QPainter* painter, const QString& file, const QRect& box)
{
    if (RyAirPicBounds::check(file) != RyAirPicBounds::Readable)
        return;  // a sender's picture above the bounds is never decoded
    QImageReader reader(file);
    const QSize full = reader.size();
    if (full.isValid() && !full.isEmpty())
        reader.setScaledSize(full.scaled(box.size() * 2, Qt::KeepAspectRatio));
    const QImage image = reader.read();
    if (image.isNull())
        return;
    const QSize fitted = image.size().scaled(box.size(), Qt::KeepAspectRatio);
    const QRect target(box.x() + (box.width() - fitted.width()) / 2, box.y() + (box.height() - fitted.height()) / 2,
                       fitted.width(), fitted.height());
    painter->drawImage(target, image);
}

QRect at(const QRect& row, const QRect& local)
{
    return local.translated(row.topLeft());
}

// The pressed look of the icons changes with the mouse; have the row redrawn.
void repaintRow(const QStyleOptionViewItem& option, const QModelIndex& index)
{
    if (auto* view = qobject_cast<QAbstractItemView*>(const_cast<QWidget*>(option.widget)))
        view->update(index);
}
} // namespace

RyAirFileListDelegate::RyAirFileListDelegate(QObject* parent) : QStyledItemDelegate(parent)
{
    initFileRowResources();
}

QString RyAirFileListDelegate::elidedName(const QString& name)
{
    if (name.size() > 10)
        return name.left(10) + QLatin1String("...");
    return name;
}

QSize RyAirFileListDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    return QSize(708, 50);
}

void RyAirFileListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const
{
    const RyAirFileRecord* record = recordOf(index);
    if (!record)
        return;
    const QRect row = option.rect;
    painter->save();
    painter->setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);

    if (record->checked)
        drawSvg(painter, QStringLiteral(":/img/redallChecked.svg"), at(row, checkRect()));
    else if (record->file.isFile())
        drawSvg(painter, QStringLiteral(":/img/redallUnchecked.svg"), at(row, checkRect()));

    const RyAirFileKinds::Kind kind = RyAirFileKinds::kindOf(record->file);
    if (kind == RyAirFileKinds::Document)
        drawSvg(painter, RyAirFileKinds::documentIcon(record->file), at(row, iconRect()));
    else if (kind == RyAirFileKinds::Picture)
        drawPicture(painter, RyAirPicThumbnail::drawnFile(record->file.filePath()), at(row, pictureRect()));

    QFont font = painter->font();
    font.setPixelSize(14);
    painter->setFont(font);
    painter->setPen(QColor(0x33, 0x33, 0x33));
    const QFontMetrics metrics(font);
    const QString name = elidedName(record->name);
    const int nameX = kind == RyAirFileKinds::Picture ? 99 : 59;
    painter->drawText(QRect(row.x() + nameX, row.y() + 13, metrics.horizontalAdvance(name), 20),
                      Qt::AlignLeft | Qt::AlignVCenter, name);
    const QString size = RyAirFileKinds::sizeText(record->file.size());
    painter->drawText(QRect(row.x() + 508, row.y() + 13, metrics.horizontalAdvance(size), 20),
                      Qt::AlignLeft | Qt::AlignVCenter, size);

    drawSvg(painter, record->openPressed ? QStringLiteral(":/img/redopen_press.svg") : QStringLiteral(":/img/open.svg"),
            at(row, openRect()));
    drawSvg(painter, record->deletePressed ? QStringLiteral(":/img/reddel_press.svg") : QStringLiteral(":/img/del.svg"),
            at(row, deleteRect()));

    painter->setPen(QPen(QColor(0xE1, 0xE1, 0xE1), 1));
    painter->setBrush(Qt::NoBrush);
    // Half a pixel down: a crisp one-pixel line with antialiasing on.
    painter->drawLine(QLineF(row.left(), row.top() + 0.5, row.right() + 1, row.top() + 0.5));
    painter->restore();
}

bool RyAirFileListDelegate::editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                                        const QModelIndex& index)
{
    qDebug() << "editorEvent =============" << event->type();
    RyAirFileRecord* record = recordOf(index);
    if (!record)
        return true;
    const QRect row = option.rect;
    const int r = index.row();
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        const QPoint p = static_cast<QMouseEvent*>(event)->pos();
        if (at(row, openRect()).contains(p))
            record->openPressed = true;
        if (at(row, deleteRect()).contains(p))
            record->deletePressed = true;
        break;
    }
    case QEvent::MouseButtonRelease: {
        const QPoint p = static_cast<QMouseEvent*>(event)->pos();
        if (at(row, checkRect()).contains(p))
            emit clickedCheck(r);
        record->openPressed = false;
        if (at(row, openRect()).contains(p) || at(row, nameHitRect()).contains(p))
            emit openItem(r);
        record->deletePressed = false;
        if (at(row, deleteRect()).contains(p))
            emit delItem(r);
        break;
    }
    case QEvent::MouseMove: {
        const QPoint p = static_cast<QMouseEvent*>(event)->pos();
        if (!at(row, openRect()).contains(p))
            record->openPressed = false;
        if (!at(row, deleteRect()).contains(p))
            record->deletePressed = false;
        break;
    }
    default:
        return true;
    }
    repaintRow(option, index);
    return true;
}
