#include "RyAirDocumentOpener.h"

#include "DocumentLauncher.h"
#include "PlainName.h"
#include "RyAirFileKinds.h"
#include "RyDocumentOpenQueue.h"
#include "RyFilesInUse.h"
#include "RyFloatTip.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QHash>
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

using Outcome = platform::DocumentLauncher::Outcome;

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

RyDocumentOpenQueue::Clock& clockSlot()
{
    static RyDocumentOpenQueue::Clock c;
    return c;
}

// Where the notice of a file goes, while it is being opened.
QHash<QString, QPointer<QWidget>>& noticePlaces()
{
    static QHash<QString, QPointer<QWidget>> places;
    return places;
}

void tellRoom(const QPointer<QWidget>& on, const QString& path, const Outcome& outcome)
{
    if (outcome.kind == Outcome::Opened)
        return;
    qWarning() << "openDocument failed =========" << path << outcome.why;
    // Its own window over whatever the room shows, centred on the window
    // asked for (clear of what it must not cover); failures for one file
    // that come while its notice shows share it.
    if (on)
        RyFloatTip::showTip(failureNotice(path, outcome.kind == Outcome::NoApplication), on->window(), kNoticeMs);
}

std::unique_ptr<RyDocumentOpenQueue>& queueSlot()
{
    static std::unique_ptr<RyDocumentOpenQueue> q;
    return q;
}

RyDocumentOpenQueue& queue()
{
    auto& q = queueSlot();
    if (!q) {
        q = std::make_unique<RyDocumentOpenQueue>(
            [](const QString& path, std::function<void()> decided, std::function<void()> ended) {
                qDebug() << "openDocument =========" << QUrl::fromLocalFile(path);
                const QPointer<QWidget> on = noticePlaces().take(path);
                // While it is being opened and shown the room uses it: the
                // upload server never removes it to make room.
                RyFilesInUse::acquire(path);
                launcher().openWatched(
                    path,
                    [on, path, decided](const Outcome& outcome) {
                        tellRoom(on, path, outcome);
                        decided();
                    },
                    [path, ended] {
                        RyFilesInUse::release(path);
                        ended();
                    });
            },
            clockSlot());
    }
    return *q;
}

} // namespace

void setLauncher(std::unique_ptr<platform::DocumentLauncher> launcher)
{
    launcherSlot() = std::move(launcher);
    // A new desktop: nothing is being opened on it yet.
    queueSlot().reset();
    noticePlaces().clear();
}

void setClock(std::function<qint64()> clock)
{
    clockSlot() = std::move(clock);
    queueSlot().reset();
}

namespace {

QString shownName(const QString& file)
{
    QFont font(QStringLiteral("PingFang SC"));
    font.setPixelSize(14);
    return QFontMetrics(font).elidedText(QFileInfo(file).fileName(), Qt::ElideMiddle, kNameWidth);
}

} // namespace

QString roomNotice(const QString& file, RoomOpen what)
{
    const QString name = shownName(file);
    switch (what) {
    case RoomOpen::Waits:
        return QCoreApplication::translate("RyAirDocumentOpener",
                                           "Too many documents are open: %1 opens once one of them is closed")
            .arg(name);
    case RoomOpen::Duplicate:
        return QCoreApplication::translate("RyAirDocumentOpener", "%1 is already open or being opened").arg(name);
    case RoomOpen::Busy:
        return QCoreApplication::translate("RyAirDocumentOpener",
                                           "Too many documents wait to be opened: close one and open %1 again")
            .arg(name);
    case RoomOpen::Refused:
        return failureNotice(file);
    case RoomOpen::Started:
        break;
    }
    return QString();
}

QString failureNotice(const QString& file, bool noApplication)
{
    const QString name = shownName(file);
    if (noApplication)
        return QCoreApplication::translate("RyAirDocumentOpener",
                                           "There is no program that can open this kind of file: %1")
            .arg(name);
    return QCoreApplication::translate("RyAirDocumentOpener", "%1 could not be opened").arg(name);
}

namespace {

// Checks file and puts it in the line under key.
RoomOpen put(const QString& filesRoot, const QString& senderId, const QString& key, const QString& file,
             const QStringList& suffixes, QWidget* noticeOn)
{
    const QString why = refusal(filesRoot, senderId, file, suffixes);
    if (!why.isEmpty()) {
        qWarning() << "openDocument refused =========" << file << senderId << why;
        return RoomOpen::Refused;
    }
    const QString path = QFileInfo(file).canonicalFilePath();
    // Where its notice would go, known before its open may end. A place is
    // taken when its open starts and goes with a request that is left out,
    // so the table holds no more than the line does.
    auto& places = noticePlaces();
    const bool placed = places.contains(path);
    if (!placed)
        places.insert(path, noticeOn);
    // A file being opened, or opened a moment ago, is not opened again;
    // one that finds no place in the line is not taken.
    const RyDocumentOpenQueue::Answer answer = queue().request(key, path);
    if (answer != RyDocumentOpenQueue::Answer::Taken && !placed)
        places.remove(path);
    if (answer == RyDocumentOpenQueue::Answer::Busy)
        return RoomOpen::Busy;
    if (answer == RyDocumentOpenQueue::Answer::Duplicate)
        return RoomOpen::Duplicate;
    return queue().waits(path) ? RoomOpen::Waits : RoomOpen::Started;
}

} // namespace

Asked ask(const QString& filesRoot, const QString& senderId, const QString& file, QWidget* noticeOn)
{
    // Being opened, opened a moment ago or waiting: the sender's request
    // is served all the same.
    switch (put(filesRoot, senderId, senderId, file, RyAirFileKinds::documentSuffixes(), noticeOn)) {
    case RoomOpen::Refused:
        return Asked::Refused;
    case RoomOpen::Busy:
        return Asked::Busy;
    default:
        return Asked::Taken;
    }
}

RoomOpen openForRoom(const QString& filesRoot, const QString& file, const QStringList& suffixes, QWidget* noticeOn)
{
    const RoomOpen what =
        put(filesRoot, senderOf(filesRoot, file), RyDocumentOpenQueue::roomKey(), file, suffixes, noticeOn);
    // The person who clicked hears at once what became of the click; a
    // failure of the open itself comes when the desktop answers.
    if (what != RoomOpen::Started && noticeOn)
        RyFloatTip::showTip(roomNotice(file, what), noticeOn->window(), kNoticeMs);
    return what;
}

void forgetSender(const QString& senderId)
{
    if (!queueSlot())
        return;
    const QString path = queueSlot()->forget(senderId);
    if (!path.isEmpty())
        noticePlaces().remove(path);
}

bool open(const QString& filesRoot, const QString& senderId, const QString& file, QWidget* noticeOn)
{
    return open(filesRoot, senderId, file, RyAirFileKinds::documentSuffixes(), noticeOn);
}

bool open(const QString& filesRoot, const QString& senderId, const QString& file, const QStringList& suffixes,
          QWidget* noticeOn)
{
    return put(filesRoot, senderId, senderId, file, suffixes, noticeOn) != RoomOpen::Refused;
}

} // namespace RyAirDocumentOpener
