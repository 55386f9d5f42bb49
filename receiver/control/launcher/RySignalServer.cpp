#include "RySignalServer.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>

#include <vector>

#include "ProcessTable.h"

namespace {

// A path with links resolved where the file exists, else cleaned of "."
// and "..", so that two spellings of one file compare equal.
QString sameFileKey(const QString& path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

}  // namespace

RySignalServer::RySignalServer(QObject* parent)
    : RySignalServer(QCoreApplication::applicationDirPath(), platform::ProcessTable::create(), parent)
{
}

RySignalServer::RySignalServer(const QString& programFolder, std::unique_ptr<platform::ProcessTable> table,
                               QObject* parent)
    : QObject(parent), m_folder(programFolder), m_table(std::move(table))
{
}

RySignalServer::~RySignalServer() = default;

QString RySignalServer::programPath() const
{
    return QDir::toNativeSeparators(m_folder + "/" + QLatin1String(kProgramName));
}

bool RySignalServer::isRunning()
{
    std::vector<platform::ProcessInfo> list;
    if (!m_table || !m_table->snapshot(list))
        return false;
    const long self = m_table->currentPid();
    for (const auto& p : list)
        if (p.pid != self && p.name == kProgramName)
            return true;
    return false;
}

void RySignalServer::start()
{
    const QString program = programPath();
    qDebug() << "start signalling server ==========" << program;
    // No shell: the program and its two arguments go to the system as they are.
    QProcess::startDetached(program, QStringList() << "-c" << "configure.xml", m_folder);
}

bool RySignalServer::startUnlessRunning()
{
    if (isRunning())
        return false;
    start();
    return true;
}

int RySignalServer::stop()
{
    std::vector<platform::ProcessInfo> list;
    if (!m_table || !m_table->snapshot(list))
        return 0;
    // Compare the files themselves, so that a folder reached through a
    // link still matches what the process table reports.
    const QString target = sameFileKey(programPath());
    const long self = m_table->currentPid();
    const unsigned uid = m_table->currentUid();
    int told = 0;
    for (const auto& p : list) {
        if (p.pid == self || p.uid != uid || p.path.empty())
            continue;
        if (sameFileKey(QString::fromStdString(p.path)) != target)
            continue;
        // One that cannot be told is skipped.
        if (m_table->terminate(p.pid))
            ++told;
    }
    qDebug() << "stop signalling server ==========" << told;
    return told;
}
