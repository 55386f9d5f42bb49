#pragma once
// Support for the updater's tests: a local HTTP(S) update service, keys and
// signatures made with the openssl tool, waiting on the event loop, and
// recording stand-ins for message boxes and the process list.
#include "ProcessTable.h"
#include "UpdateUi.h"

#include <QByteArray>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace httplib {
class Server;
struct Response;
}

namespace updtest {

// Processes events until done() holds or msec passed; returns done().
bool waitFor(const std::function<bool()>& done, int msec = 10000);

QByteArray md5Hex(const QByteArray& data);
QByteArray sha256Hex(const QByteArray& data);
QByteArray readFile(const QString& path);
void writeFile(const QString& path, const QByteArray& data);

// Path of the openssl program; empty when it is not installed.
QString opensslPath();
// Runs openssl with args; true when it exits 0.
bool runOpenssl(const QStringList& args, QByteArray* out = nullptr);

// An Ed25519 key pair made in dir.
struct SigningKey {
    QString privatePath;
    QString publicPath;
    QByteArray publicPem;
    bool ok = false;
};
SigningKey makeSigningKey(const QString& dir);
// Base64 signature of data with the key; empty on failure.
QByteArray signWith(const SigningKey& key, const QByteArray& data, const QString& scratchDir);

// A self-signed certificate for 127.0.0.1.
struct Certificate {
    QString certPath;
    QString keyPath;
    bool ok = false;
};
Certificate makeCertificate(const QString& dir);

// The update service: answers POST /base/update/version/compare.do with a
// set reply (and signature header), GET /files/<name> with set files.
class UpdateServer {
public:
    // With a certificate the service speaks https.
    explicit UpdateServer(const Certificate* tls = nullptr);
    ~UpdateServer();

    bool running() const { return m_port > 0; }
    QString base() const;                 // "http://127.0.0.1:<port>"
    QString fileRoot() const { return base() + QStringLiteral("/files/"); }

    void setReply(const QByteArray& body, const QByteArray& signature = QByteArray(), int status = 200);
    // status 0: the answer is held back for three seconds.
    void setFile(const QString& name, const QByteArray& data, int status = 200);
    // A file whose body goes on and on (up to 400 MB), announced with this
    // Content-Length, or with none (chunked) when announced is negative.
    void setEndlessFile(const QString& name, qint64 announced = -1);
    // The body bytes the service has handed out for endless files.
    qint64 endlessBytesSent() const { return m_endlessSent; }

    QByteArray lastBody() const;
    QString lastPath() const;
    QString lastContentType() const;
    int checkCount() const;
    QStringList fetched() const;

private:
    void serveEndless(httplib::Response& res, qint64 announced);

    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = 0;
    bool m_tls = false;
    mutable std::mutex m_mutex;
    QByteArray m_reply;
    QByteArray m_signature;
    int m_replyStatus = 200;
    QMap<QString, QPair<QByteArray, int>> m_files;
    QMap<QString, qint64> m_endless;
    std::atomic<qint64> m_endlessSent{0};
    QByteArray m_lastBody;
    QString m_lastPath;
    QString m_lastContentType;
    int m_checks = 0;
    std::atomic<bool> m_stopping{false};
    QStringList m_fetched;
};

// Message boxes and the browser, recorded instead of shown.
class RecordingUi : public UpdateUi {
public:
    struct Box {
        QString title, text, detail, button;
    };
    void critical(const QString& title, const QString& text, const QString& detail, const QString& button) override
    {
        criticals.push_back({title, text, detail, button});
    }
    void information(const QString& title, const QString& text, const QString& button) override
    {
        informations.push_back({title, text, QString(), button});
    }
    void openUrl(const QUrl& url) override { urls.push_back(url.toString()); }

    std::vector<Box> criticals;
    std::vector<Box> informations;
    QStringList urls;
};

// A process list the test fills; terminate() ends a process unless it was
// made stubborn.
class FakeProcessTable : public platform::ProcessTable {
public:
    bool snapshot(std::vector<platform::ProcessInfo>& list) override
    {
        ++snapshots;
        list = processes;
        return true;
    }
    bool terminate(long pid) override
    {
        terminated.push_back(pid);
        if (stubborn)
            return true;
        processes.erase(std::remove_if(processes.begin(), processes.end(),
                                       [pid](const platform::ProcessInfo& p) { return p.pid == pid; }),
                        processes.end());
        return true;
    }
    long currentPid() const override { return 1000; }
    unsigned currentUid() const override { return 500; }

    std::vector<platform::ProcessInfo> processes;
    std::vector<long> terminated;
    bool stubborn = false;
    int snapshots = 0;
};

// A reply of the update service as the tests build it.
QJsonObject fileNode(const QByteArray& content, int action = 1);
QJsonObject folderNode(const QJsonObject& compare, int action = 1);
QByteArray toJson(const QJsonObject& o);

}  // namespace updtest
