#include "RyAirLoadFileThread.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QMetaType>
#include <QVector>

#include <algorithm>

RyAirLoadFileThread::RyAirLoadFileThread(const QString& folder, const QStringList& suffixes,
                                         QObject* receiver)
    : QThread(nullptr), m_folder(folder), m_suffixes(suffixes), m_receiver(receiver)
{
    // The result crosses threads inside a queued call.
    qRegisterMetaType<QFileInfoList>("QFileInfoList");
}

void RyAirLoadFileThread::setScanParameters(const QString& folder, const QStringList& suffixes)
{
    m_folder = folder;
    m_suffixes = suffixes;
}

QFileInfoList RyAirLoadFileThread::scan(const QString& folder, const QStringList& suffixes, int maxVisited,
                                        const QSet<QString>& present, int* visited)
{
    const QDir::SortFlags order = QDir::Name | QDir::IgnoreCase;
    // No QDir::System: fifos, sockets and devices are not listed; no
    // QDir::Hidden: dot files stay out. Links are not listed at any level,
    // so a link loop below the root cannot make the walk go round.
    const QFileInfoList top = QDir(folder).entryInfoList(QDir::AllDirs | QDir::Files | QDir::NoSymLinks, order);
    // The root's own listing (one entry per sender) is read whole; what
    // lies below it is bounded.
    int seen = 0;
    const auto full = [&] { return maxVisited > 0 && seen >= maxVisited; };

    // One entry of the root and everything below it, depth first.
    const auto walk = [&](const QFileInfo& first, QFileInfoList& result) {
        QFileInfoList stack{first};
        while (!stack.isEmpty()) {
            const QFileInfo entry = stack.takeLast();
            if (entry.isSymLink())
                continue;
            if (entry.isDir()) {
                const QString name = entry.fileName();
                if (name == QLatin1String(".") || name == QLatin1String("..") ||
                    name.contains(QLatin1String("copyDir")) || full())
                    continue;
                const QFileInfoList below = QDir(entry.filePath())
                                                .entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::NoSymLinks,
                                                               order);
                seen += below.size();
                stack += below;
                continue;
            }
            if (!entry.isFile())
                continue;
            const QString suffix = entry.suffix().toLower();
            qDebug() << "completeSuffix(================" << suffix;
            if (!suffix.isEmpty() && suffixes.contains(suffix) && !entry.fileName().contains(QLatin1String("_ryp")))
                result.append(entry);
        }
    };

    // The root's entries are taken last-first; present senders' folders
    // are walked before the others, and the results are put back in the
    // order of the walk.
    QVector<QFileInfoList> found(top.size());
    QVector<int> turn;
    for (int i = top.size() - 1; i >= 0; --i)
        if (top.at(i).isDir() && present.contains(top.at(i).fileName()))
            turn.append(i);
    for (int i = top.size() - 1; i >= 0; --i)
        if (!(top.at(i).isDir() && present.contains(top.at(i).fileName())))
            turn.append(i);
    for (int i : qAsConst(turn))
        walk(top.at(i), found[i]);
    QFileInfoList result;
    for (int i = top.size() - 1; i >= 0; --i)
        result += found.at(i);
    if (visited)
        *visited = top.size() + seen;
    if (full())
        qDebug() << "loadedFiles walk bounded ==========" << seen << "entries looked at";
    return result;
}

void RyAirLoadFileThread::setBound(int most, const QSet<QString>& present)
{
    m_most = most;
    m_present = present;
}

QFileInfoList RyAirLoadFileThread::bound(const QFileInfoList& files, const QString& root, int most,
                                         const QSet<QString>& present)
{
    if (most <= 0 || files.size() <= most)
        return files;
    const QString top = QDir(root).absolutePath() + QLatin1Char('/');
    // Rank: a present sender's file before any other, then the newest.
    struct Ranked {
        bool present;
        qint64 modified;
        int at;
    };
    QVector<Ranked> ranked;
    ranked.reserve(files.size());
    for (int i = 0; i < files.size(); ++i) {
        const QString path = files.at(i).absoluteFilePath();
        QString sender;
        if (path.startsWith(top))
            sender = path.mid(top.size()).section(QLatin1Char('/'), 0, 0);
        ranked.append(Ranked{present.contains(sender), files.at(i).lastModified().toMSecsSinceEpoch(), i});
    }
    std::nth_element(ranked.begin(), ranked.begin() + most, ranked.end(), [](const Ranked& a, const Ranked& b) {
        if (a.present != b.present)
            return a.present;
        if (a.modified != b.modified)
            return a.modified > b.modified;
        return a.at > b.at;
    });
    QVector<bool> keep(files.size(), false);
    for (int i = 0; i < most; ++i)
        keep[ranked.at(i).at] = true;
    QFileInfoList out;
    out.reserve(most);
    for (int i = 0; i < files.size(); ++i)
        if (keep.at(i))
            out.append(files.at(i));
    qDebug() << "loadedFiles over the bound ==========" << files.size() << "found," << out.size() << "kept";
    return out;
}

void RyAirLoadFileThread::run()
{
    const QFileInfoList result =
        bound(scan(m_folder, m_suffixes, m_maxVisited, m_present), m_folder, m_most, m_present);
    if (m_receiver)
        QMetaObject::invokeMethod(m_receiver, "loadedFiles", Qt::QueuedConnection, Q_ARG(QFileInfoList, result));
}
