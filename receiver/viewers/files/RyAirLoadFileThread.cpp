#include "RyAirLoadFileThread.h"

#include <QDebug>
#include <QDir>
#include <QMetaType>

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

void RyAirLoadFileThread::run()
{
    const QFileInfoList result = scan(m_folder, m_suffixes);
    if (m_receiver)
        QMetaObject::invokeMethod(m_receiver, "loadedFiles", Qt::QueuedConnection, Q_ARG(QFileInfoList, result));
}
