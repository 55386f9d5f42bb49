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

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <map>
#include <vector>
#include <memory>
#include <ostream>
#include <string>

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

// A loopback connection to port, from the address from (127.0.0.1 unless
// given); -1 on failure.
inline int connectTo(int port, const char* from = nullptr)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (from) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        inet_pton(AF_INET, from, &local.sin_addr);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            ::close(fd);
            return -1;
        }
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

struct RawAnswer {
    int status = 0;          // 0: no answer
    std::string head;
    std::string body;
    bool closed = false;     // the server closed after it
};

// Reads one answer (its head, then Content-Length bytes of body) within
// timeoutMs; bytes read beyond it stay in got for the next call. The
// answer to a HEAD request (headOnly) has no body whatever its length says.
inline RawAnswer readAnswer(int fd, std::string& got, int timeoutMs = 10000, bool headOnly = false)
{
    RawAnswer a;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::size_t headEnd = std::string::npos;
    std::size_t want = std::string::npos;
    for (;;) {
        if (headEnd == std::string::npos && (headEnd = got.find("\r\n\r\n")) != std::string::npos) {
            a.head = got.substr(0, headEnd + 4);
            a.status = std::atoi(a.head.substr(9, 3).c_str());
            const std::size_t cl = a.head.find("Content-Length: ");
            want = cl == std::string::npos || headOnly ? 0 : std::stoul(a.head.substr(cl + 16));
        }
        if (headEnd != std::string::npos && got.size() >= headEnd + 4 + want) {
            a.body = got.substr(headEnd + 4, want);
            got.erase(0, headEnd + 4 + want);
            return a;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            break;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, int(left)) <= 0)
            break;
        char buf[65536];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) {
            a.closed = true;
            break;
        }
        got.append(buf, std::size_t(n));
    }
    a.status = headEnd == std::string::npos ? 0 : a.status;
    return a;
}

inline RawAnswer readAnswer(int fd, int timeoutMs = 10000)
{
    std::string got;
    return readAnswer(fd, got, timeoutMs);
}

inline bool sendAll(int fd, const std::string& bytes)
{
    std::size_t off = 0;
    while (off < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        off += std::size_t(n);
    }
    return true;
}

// Sends request as it is on a fresh connection and reads the answer,
// while the event loop turns (the server asks the GUI thread who a sender
// is).
inline RawAnswer rawRequest(int port, const std::string& request, int timeoutMs = 10000)
{
    const bool headOnly = request.compare(0, 5, "HEAD ") == 0;
    RawAnswer a;
    std::atomic<bool> done{false};
    std::thread t([&] {
        const int fd = connectTo(port);
        if (fd >= 0) {
            std::string got;
            if (sendAll(fd, request))
                a = readAnswer(fd, got, timeoutMs, headOnly);
            ::close(fd);
        }
        done = true;
    });
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    t.join();
    return a;
}

// A multipart form of text fields and files (name, file name, content)
// with every byte given as it is.
struct FormPart {
    std::string name;
    std::string fileName;  // empty: a text field
    std::string content;
};
inline std::string multipartRequest(const std::vector<FormPart>& parts)
{
    const std::string boundary = "----uploadkitboundary7MA4YWxk";
    std::string body;
    for (const FormPart& p : parts) {
        body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + p.name + "\"";
        if (!p.fileName.empty())
            body += "; filename=\"" + p.fileName + "\"\r\nContent-Type: application/octet-stream";
        body += "\r\n\r\n" + p.content + "\r\n";
    }
    body += "--" + boundary + "--\r\n";
    return "POST /file HTTP/1.1\r\nHost: x\r\nContent-Type: multipart/form-data; boundary=" + boundary +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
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
    std::map<QString, QString> senders;  // set with setSenders
    std::unique_ptr<RyHttpServer> server;
    // The received files' budget, when the test sets one (before start).
    std::unique_ptr<CUploadBudget::Limits> storage;

    bool start(qint64 maxRequestSize = RyHttpServer::kDefaultMaxRequestSize,
               const CHttpFront::Limits* limits = nullptr, const CTransferPace::Limits* pace = nullptr)
    {
        app();
        if (!dir.isValid())
            return false;
        filesDir = QDir(dir.path()).canonicalPath() + "/files";
        // A port found free may be taken by another test before the server
        // binds it: then the server's thread ends, and another port is tried.
        for (int attempt = 0; attempt < 5; ++attempt) {
            port = sigconf::FreePort(SOCK_STREAM);
            server = std::make_unique<RyHttpServer>();
            server->setIp("127.0.0.1");
            server->setMaxRequestSize(maxRequestSize);
            if (limits)
                server->setFrontLimits(*limits);
            if (pace)
                server->setTransferPace(*pace);
            if (storage)
                server->setStorageLimits(*storage);
            server->setSenderAddress([this](const QString& userId) {
                auto it = senders.find(userId);
                return it == senders.end() ? QString() : it->second;
            });
            server->start(port, filesDir, "/www/files");
            QElapsedTimer t;
            t.start();
            while (!server->isListening() && !server->isFinished() && t.elapsed() < 5000)
                QThread::msleep(5);
            if (server->isListening())
                return true;
        }
        return false;
    }

    // Records the connected senders (user id -> address) as the command
    // protocol would: for the sender check at the end of an upload and for
    // who is present at an address from its start.
    void setSenders(const std::map<QString, QString>& now)
    {
        for (const auto& s : senders)
            if (!now.count(s.first))
                server->setConnectedSender(s.first, QString());
        senders = now;
        for (const auto& s : senders)
            server->setConnectedSender(s.first, s.second);
    }
    void setSender(const QString& userId, const QString& address)
    {
        senders[userId] = address;
        server->setConnectedSender(userId, address);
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
