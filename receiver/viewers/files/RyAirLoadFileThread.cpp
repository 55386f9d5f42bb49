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

QFileInfoList RyAirLoadFileThread::scan(const QString& folder, const QStringList& suffixes)
{
    const QDir::SortFlags order = QDir::Name | QDir::IgnoreCase;
    // No QDir::System: fifos, sockets and devices are not listed; no
    // QDir::Hidden: dot files stay out. Links are not listed at any level,
    // so a link loop below the root cannot make the walk go round.
    QFileInfoList stack = QDir(folder).entryInfoList(QDir::AllDirs | QDir::Files | QDir::NoSymLinks, order);

    QFileInfoList result;
    while (!stack.isEmpty()) {
        const QFileInfo entry = stack.takeLast();
        if (entry.isSymLink())
            continue;
        if (entry.isDir()) {
            const QString name = entry.fileName();
            if (name == QLatin1String(".") || name == QLatin1String("..") || name.contains(QLatin1String("copyDir")))
                continue;
            stack += QDir(entry.filePath()).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::NoSymLinks,
                                                          order);
            continue;
        }
        if (!entry.isFile())
            continue;
        const QString suffix = entry.suffix().toLower();
        qDebug() << "completeSuffix(================" << suffix;
        if (!suffix.isEmpty() && suffixes.contains(suffix) && !entry.fileName().contains(QLatin1String("_ryp")))
            result.append(entry);
    }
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
    const QFileInfoList result = bound(scan(m_folder, m_suffixes), m_folder, m_most, m_present);
    if (m_receiver)
        QMetaObject::invokeMethod(m_receiver, "loadedFiles", Qt::QueuedConnection, Q_ARG(QFileInfoList, result));
}
