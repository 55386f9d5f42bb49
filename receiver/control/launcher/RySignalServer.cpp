#include "RySignalServer.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <QThread>

#include <algorithm>
#include <cstdlib>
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
    // Started again: what ended the run before this one, if we started
    // that one (a log left from an earlier session of the receiver says
    // nothing about now).
    if (m_lastStartMs >= 0)
        setTaken(lastRunEnd(m_lastStartMs));
    m_lastStartMs = QDateTime::currentMSecsSinceEpoch();
    // The server reads the owner login file once, at its start: it is
    // made sure of again (it may have gone since the receiver started).
    if (!m_ownerUserId.isEmpty())
        m_owner.prepare(ownerLoginFile(), m_ownerUserId);
    const QString program = programPath();
    qDebug() << "start signalling server ==========" << program;
    // No shell: the program and its two arguments go to the system as they are.
    QProcess::startDetached(program, QStringList() << "-c" << "configure.xml", m_folder);
    // A run that cannot have a listener ends within moments; the page
    // names the port then, not only once the logins have given up on the
    // server (which, on a held UDP port, each wait for an answer that
    // never comes).
    if (!m_endWatch) {
        m_endWatch = new QTimer(this);
        m_endWatch->setInterval(kEndWatchPollMs);
        connect(m_endWatch, &QTimer::timeout, this, &RySignalServer::watchEnd);
    }
    m_sinceStart.start();
    m_endWatch->start();
}

void RySignalServer::watchEnd()
{
    if (m_sinceStart.elapsed() > kEndWatchMs) {
        m_endWatch->stop();
        return;
    }
    const RunEnd end = lastRunEnd(m_lastStartMs);
    if (end.listener == RunEnd::Listener::None || isOwnRunning())
        return;
    m_endWatch->stop();
    setTaken(end);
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

QString RySignalServer::RunEnd::transport() const
{
    switch (listener) {
    case Listener::None:
        return QString();
    case Listener::Kcp:
        return QStringLiteral("UDP");
    default:
        return QStringLiteral("TCP");
    }
}

QString RySignalServer::logFile() const
{
    // LOGCONFIG/LogPath as the server takes it (trimmed, "./log/" when
    // absent), relative to its working directory, the program folder.
    QString path = QStringLiteral("./log/");
    QFile conf(m_folder + "/" + QLatin1String(kConfigName));
    if (conf.open(QIODevice::ReadOnly)) {
        const QString text = QString::fromUtf8(conf.read(1 << 20));
        const int section = text.indexOf(QLatin1String("<LOGCONFIG"));
        static const QRegularExpression logPath(QStringLiteral("<LogPath>([^<]*)</LogPath>"));
        const QRegularExpressionMatch m = section < 0 ? QRegularExpressionMatch() : logPath.match(text, section);
        if (m.hasMatch() && !m.captured(1).trimmed().isEmpty())
            path = m.captured(1).trimmed();
    }
    while (path.endsWith('/') || path.endsWith('\\'))
        path.chop(1);
    const QString folder = QDir::isAbsolutePath(path) ? path : m_folder + "/" + path;
    // Each run writes a file of its own ("signalling-<time>.log", or
    // "signalling.log"): the newest is the last run's.
    const QFileInfoList files = QDir(folder).entryInfoList(QStringList() << QStringLiteral("signalling*.log"),
                                                          QDir::Files, QDir::Time);
    return files.isEmpty() ? QString() : files.front().absoluteFilePath();
}

RySignalServer::RunEnd RySignalServer::lastRunEnd(qint64 sinceMs) const
{
    RunEnd end;
    QFile file(logFile());
    if (!file.open(QIODevice::ReadOnly))
        return end;
    // A failed start writes a few lines; of a long run only the tail counts.
    constexpr qint64 kTailBytes = 1 << 20;
    if (file.size() > kTailBytes)
        file.seek(file.size() - kTailBytes);
    const QList<QByteArray> lines = file.readAll().split('\n');

    // The texts of the run since sinceMs, in order.
    QStringList texts;
    for (const QByteArray& line : lines) {
        if (!line.contains("\"ELog\""))
            continue;
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        if (qint64(o.value(QStringLiteral("DTime")).toDouble()) < sinceMs)
            continue;
        texts << o.value(QStringLiteral("ELog")).toString();
    }
    // The run ended when one of its engines could not run; the listener
    // whose creation failed last before that says which.
    int failed = -1;
    for (int i = texts.size() - 1; i >= 0; --i) {
        if (texts[i].endsWith(QLatin1String(" Engine Run Failed! Exit!"))) {
            failed = i;
            break;
        }
    }
    if (failed < 0)
        return end;
    struct Kind {
        const char* prefix;
        RunEnd::Listener listener;
        const char* portKey;
        int defaultPort;
    };
    static const Kind kinds[] = {
        {"Net Tcp Engine Create Listener", RunEnd::Listener::Tcp, "SignalTcpPort", 1979},
        {"Net Kcp Engine Create Listener", RunEnd::Listener::Kcp, "SignalUdpPort", 1979},
        {"Net Np Engine Create Listener", RunEnd::Listener::WebSocket, "SignalWSPort", 1980},
        {"Net SNp Engine Create Listener", RunEnd::Listener::SecureWebSocket, "SignalWSSPort", 1981},
    };
    for (int i = failed - 1; i >= 0; --i) {
        for (const Kind& k : kinds) {
            if (!texts[i].startsWith(QLatin1String(k.prefix)))
                continue;
            end.listener = k.listener;
            end.port = k.defaultPort;
            CConfigFile config;
            std::string value;
            if (config.Load(QFile::encodeName(m_folder + "/" + QLatin1String(kConfigName)).toStdString()) &&
                config.Value(k.portKey, value))
                end.port = std::atoi(value.c_str()) & 0xffff;   // as the server reads it
            return end;
        }
    }
    return end;
}

void RySignalServer::setTaken(const RunEnd& end)
{
    if (end.listener == m_taken.listener && end.port == m_taken.port)
        return;
    m_taken = end;
    if (end.listener != RunEnd::Listener::None)
        qDebug() << "signalling server ==========" << "its last run ended: the" << end.transport() << "port"
                 << end.port << "is held by another program";
    emit takenListenerChanged();
}

void RySignalServer::forgetTakenListener()
{
    setTaken(RunEnd());
}
