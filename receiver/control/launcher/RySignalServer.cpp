#include "RySignalServer.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <QThread>

#include <algorithm>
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
    auto started = std::make_shared<QElapsedTimer>();
    started->start();
    m_clock.now = [started] { return started->elapsed(); };
    m_clock.pause = [](int ms) { QThread::msleep(static_cast<unsigned long>(ms)); };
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

std::vector<long> RySignalServer::ownPids(std::vector<platform::ProcessInfo>& list)
{
    std::vector<long> pids;
    list.clear();
    if (!m_table || !m_table->snapshot(list))
        return pids;
    // Compare the files themselves, so that a folder reached through a
    // link still matches what the process table reports.
    const QString target = sameFileKey(programPath());
    const long self = m_table->currentPid();
    const unsigned uid = m_table->currentUid();
    for (const auto& p : list) {
        if (p.pid == self || p.uid != uid || p.path.empty())
            continue;
        if (sameFileKey(QString::fromStdString(p.path)) == target)
            pids.push_back(p.pid);
    }
    return pids;
}

bool RySignalServer::isOwnRunning()
{
    std::vector<platform::ProcessInfo> list;
    return !ownPids(list).empty();
}

int RySignalServer::stop()
{
    std::vector<platform::ProcessInfo> list;
    std::vector<long> told;
    for (long pid : ownPids(list)) {
        // One that cannot be told is skipped.
        if (m_table->terminate(pid))
            told.push_back(pid);
    }
    const bool gone = told.empty() || waitGone(told);
    qDebug() << "stop signalling server ==========" << told.size() << (gone ? "gone" : "still running");
    return int(told.size());
}

bool RySignalServer::waitGone(const std::vector<long>& pids)
{
    const qint64 deadline = m_clock.now() + kStopWaitMs;
    for (;;) {
        std::vector<platform::ProcessInfo> list;
        const std::vector<long> running = ownPids(list);
        const bool any = std::any_of(pids.begin(), pids.end(), [&](long pid) {
            return std::find(running.begin(), running.end(), pid) != running.end();
        });
        if (!any)
            return true;
        const qint64 left = deadline - m_clock.now();
        if (left <= 0)
            return false;
        m_clock.pause(int(std::min<qint64>(left, kStopPollMs)));
    }
}
