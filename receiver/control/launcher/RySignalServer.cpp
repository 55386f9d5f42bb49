#include "RySignalServer.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <QThread>

#include <algorithm>
#include <string>
#include <vector>

#include "ProcessTable.h"
#include "conf/CConfigFile.h"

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
    // The server reads the owner login file once, at its start: it is
    // made sure of again (it may have gone since the receiver started).
    if (!m_ownerUserId.isEmpty())
        m_owner.prepare(ownerLoginFile(), m_ownerUserId);
    const QString program = programPath();
    qDebug() << "start signalling server ==========" << program;
    // No shell: the program and its two arguments go to the system as they are.
    QProcess::startDetached(program, QStringList() << "-c" << "configure.xml", m_folder);
}

bool RySignalServer::startUnlessRunning()
{
    if (!isRunning()) {
        start();
        m_ownerRewritten = false;
        return true;
    }
    if (m_ownerRewritten && isOwnRunning()) {
        qDebug() << "start signalling server ==========" << "ours runs without our new owner login; starting it again";
        stop();
        start();
        m_ownerRewritten = false;
        return true;
    }
    return false;
}

QString RySignalServer::ownerLoginFile() const
{
    // The key read and trimmed as the server reads it; a relative name is
    // relative to the server's working directory, the program folder.
    CConfigFile config;
    std::string name;
    if (!config.Load(QFile::encodeName(m_folder + "/" + QLatin1String(kConfigName)).toStdString()) ||
        !config.Value("OwnerLoginFile", name) || name.empty())
        return QString();
    const QString value = QString::fromStdString(name);
    return QDir::isAbsolutePath(value) ? QDir::cleanPath(value) : QDir::cleanPath(m_folder + "/" + value);
}

RyOwnerLogin::Outcome RySignalServer::prepareOwnerLogin(const QString& userId)
{
    m_ownerUserId = userId;
    const RyOwnerLogin::Outcome outcome = m_owner.prepare(ownerLoginFile(), userId);
    m_ownerRewritten = outcome == RyOwnerLogin::Outcome::Written;
    return outcome;
}

QString RySignalServer::ownerToken()
{
    return isOwnRunning() ? m_owner.token() : QString();
}

std::vector<long> RySignalServer::ownPids()
{
    std::vector<long> pids;
    std::vector<platform::ProcessInfo> list;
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
    return !ownPids().empty();
}

int RySignalServer::stop()
{
    std::vector<long> told;
    for (long pid : ownPids()) {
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
        const std::vector<long> running = ownPids();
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
