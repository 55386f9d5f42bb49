#pragma once
// What the upload tests share: an application object, a server on a free
// loopback port over a temporary received-files folder, and real curl run
// while the event loop turns (the server asks the GUI thread who a sender
// is).
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <map>
#include <memory>
#include <ostream>

#include "RyHttpServer.h"
#include "SignallingConfig.h"

// Readable texts in test failures.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace uploadkit {

inline QCoreApplication* app()
{
    static int argc = 1;
    static char name[] = "upload-test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* a = new QCoreApplication(argc, argv);
    return a;
}

inline QString curlPath()
{
    return QStandardPaths::findExecutable("curl");
}

struct CurlResult {
    int exitCode = -1;
    int status = 0;           // HTTP status
    QString contentType;
    QByteArray body;
};

// Runs curl with args (the URL among them); the body lands in a file of dir.
inline CurlResult curl(const QStringList& args, const QString& dir, int timeoutMs = 30000)
{
    static int n = 0;
    const QString bodyFile = dir + QStringLiteral("/curl-body-%1").arg(++n);
    QProcess p;
    p.setWorkingDirectory(dir);
    p.start(curlPath(), QStringList{"-sS", "-o", bodyFile, "-w", "%{http_code} %{content_type}"} + args);
    QEventLoop loop;
    QObject::connect(&p, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), &loop, &QEventLoop::quit);
    QObject::connect(&p, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    if (p.state() != QProcess::NotRunning)
        loop.exec();
    CurlResult r;
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.exitCode = p.exitCode();
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    r.status = out.section(' ', 0, 0).toInt();
    r.contentType = out.section(' ', 1);
    QFile f(bodyFile);
    if (f.open(QIODevice::ReadOnly))
        r.body = f.readAll();
    QFile::remove(bodyFile);
    return r;
}

inline bool writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

inline QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// An upload server over dir/files on a free port, its connected senders
// in senders (user id -> recorded address).
struct ServerKit {
    QTemporaryDir dir;
    QString filesDir;
    int port = 0;
    std::map<QString, QString> senders;
    std::unique_ptr<RyHttpServer> server;

    bool start(qint64 maxRequestSize = RyHttpServer::kDefaultMaxRequestSize)
    {
        app();
        if (!dir.isValid())
            return false;
        filesDir = QDir(dir.path()).canonicalPath() + "/files";
        port = sigconf::FreePort(SOCK_STREAM);
        server = std::make_unique<RyHttpServer>();
        server->setIp("127.0.0.1");
        server->setMaxRequestSize(maxRequestSize);
        server->setSenderAddress([this](const QString& userId) {
            auto it = senders.find(userId);
            return it == senders.end() ? QString() : it->second;
        });
        server->start(port, filesDir, "/www/files");
        QElapsedTimer t;
        t.start();
        while (!server->isListening() && t.elapsed() < 5000)
            QThread::msleep(5);
        return server->isListening();
    }

    QString url(const QString& path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path); }

    // Files waiting in the private temporary folder of the server.
    int pendingTempFiles() const
    {
        int count = 0;
        for (const QString& d : QDir(filesDir).entryList({".upload-*"}, QDir::Dirs | QDir::Hidden))
            count += QDir(filesDir + "/" + d).entryList(QDir::Files | QDir::Hidden).size();
        return count;
    }
};

}  // namespace uploadkit
