#include "RyAirDocumentOpener.h"

#include "DocumentLauncher.h"
#include "PlainName.h"
#include "RyAirFileKinds.h"
#include "RyFloatTip.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QPointer>
#include <QUrl>
#include <QWidget>

namespace RyAirDocumentOpener {

QString refusal(const QString& filesRoot, const QString& senderId, const QString& file, const QStringList& suffixes)
{
    if (!ryair::isPlainPathComponent(senderId))
        return QStringLiteral("sender id is not a plain name");
    const QFileInfo info(file);
    if (info.isSymLink())
        return QStringLiteral("file is a link");
    if (!info.exists() || !info.isFile())
        return QStringLiteral("not a regular file");
    const QString suffix = info.suffix().toLower();
    if (suffix.isEmpty() || !suffixes.contains(suffix))
        return QStringLiteral("suffix not allowed");

    const QString root = QDir(filesRoot).canonicalPath();
    if (root.isEmpty())
        return QStringLiteral("files folder missing");
    // The sender's folder itself must be a real folder of the files folder,
    // not a link leading somewhere else.
    const QString senderDir = root + QLatin1Char('/') + senderId;
    const QFileInfo senderInfo(senderDir);
    if (senderInfo.isSymLink() || !senderInfo.isDir() || senderInfo.canonicalFilePath() != senderDir)
        return QStringLiteral("sender folder missing");
    const QString real = info.canonicalFilePath();
    if (!real.startsWith(senderDir + QLatin1Char('/')))
        return QStringLiteral("outside the sender's folder");
    return QString();
}

QString senderOf(const QString& filesRoot, const QString& file)
{
    const QString relative = QDir(filesRoot).relativeFilePath(QFileInfo(file).absoluteFilePath());
    if (relative.startsWith(QLatin1String("..")) || QDir::isAbsolutePath(relative))
        return QString();
    const int slash = relative.indexOf(QLatin1Char('/'));
    if (slash <= 0)
        return QString();
    return relative.left(slash);
}

namespace {

// How long a notice that a document could not be opened stays.
constexpr int kNoticeMs = 3000;
// The widest a file name is shown in the notice.
constexpr int kNameWidth = 240;

std::unique_ptr<platform::DocumentLauncher>& launcherSlot()
{
    static std::unique_ptr<platform::DocumentLauncher> l;
    return l;
}

platform::DocumentLauncher& launcher()
{
    auto& l = launcherSlot();
    if (!l)
        l = platform::DocumentLauncher::create();
    return *l;
}

} // namespace

void setLauncher(std::unique_ptr<platform::DocumentLauncher> launcher)
{
    launcherSlot() = std::move(launcher);
}

QString failureNotice(const QString& file)
{
    QFont font(QStringLiteral("PingFang SC"));
    font.setPixelSize(14);
    const QString name = QFontMetrics(font).elidedText(QFileInfo(file).fileName(), Qt::ElideMiddle, kNameWidth);
    return QCoreApplication::translate("RyAirDocumentOpener", "%1 could not be opened").arg(name);
}

bool open(const QString& filesRoot, const QString& senderId, const QString& file, QWidget* noticeOn)
{
    return open(filesRoot, senderId, file, RyAirFileKinds::documentSuffixes(), noticeOn);
}

bool open(const QString& filesRoot, const QString& senderId, const QString& file, const QStringList& suffixes,
          QWidget* noticeOn)
{
    const QString why = refusal(filesRoot, senderId, file, suffixes);
    if (!why.isEmpty()) {
        qWarning() << "openDocument refused =========" << file << senderId << why;
        return false;
    }
    const QString path = QFileInfo(file).canonicalFilePath();
    qDebug() << "openDocument =========" << QUrl::fromLocalFile(path);
    QPointer<QWidget> on(noticeOn);
    launcher().open(path, [path, on](const QString& failure) {
        qWarning() << "openDocument failed =========" << path << failure;
        // Its own window over whatever the room shows, centred on the
        // window asked for.
        if (on)
            RyFloatTip::showTip(failureNotice(path), on->window(), kNoticeMs);
    });
    return true;
}

} // namespace RyAirDocumentOpener
