#include "RyAirPicThumbnail.h"

#include "RyAirPicBounds.h"

#include <QDateTime>
#include <QDebug>
#include <QFileInfo>
#include <QImage>

namespace RyAirPicThumbnail {

QSize size()
{
    return QSize(146, 260);
}

QString thumbnailPath(const QString& picture)
{
    const QFileInfo info(picture);
    return info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + QLatin1String("_ryp.") + info.suffix();
}

bool isCurrent(const QString& picture)
{
    const QFileInfo info(picture);
    // A GIF is drawn from itself (its first frame); there is none to write.
    if (info.suffix().contains(QLatin1String("gif")))
        return true;
    const QFileInfo thumb(thumbnailPath(picture));
    return thumb.isFile() && !thumb.isSymLink() && info.isFile() && thumb.lastModified() >= info.lastModified();
}

bool write(const QString& picture)
{
    const QString target = thumbnailPath(picture);
    const QImage image = RyAirPicBounds::read(picture);
    bool saved = false;
    if (!image.isNull()) {
        const QImage small = image.scaled(size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
        saved = small.save(target, QFileInfo(picture).suffix().toLatin1().constData());
    }
    qDebug() << "name =====" << target;
    return saved;
}

QString drawnFile(const QString& picture)
{
    const QFileInfo info(picture);
    if (info.suffix().contains(QLatin1String("gif")))
        return picture;
    const QString thumb = thumbnailPath(picture);
    if (QFileInfo::exists(thumb))
        return thumb;
    return picture;
}

} // namespace RyAirPicThumbnail
