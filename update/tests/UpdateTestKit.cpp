#include "UpdateTestKit.h"

#include <httplib.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>

namespace updtest {

bool waitFor(const std::function<bool()>& done, int msec)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > msec)
            return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

QByteArray md5Hex(const QByteArray& data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex();
}

QByteArray sha256Hex(const QByteArray& data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(data);
}

QString opensslPath()
{
    return QStandardPaths::findExecutable(QStringLiteral("openssl"));
}

bool runOpenssl(const QStringList& args, QByteArray* out)
{
    QProcess p;
    p.start(opensslPath(), args);
    if (!p.waitForFinished(30000))
        return false;
    if (out)
        *out = p.readAllStandardOutput();
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

SigningKey makeSigningKey(const QString& dir)
{
    SigningKey key;
    key.privatePath = dir + QStringLiteral("/signing.pem");
    key.publicPath = dir + QStringLiteral("/signing.pub.pem");
    key.ok = runOpenssl({"genpkey", "-algorithm", "ed25519", "-out", key.privatePath}) &&
             runOpenssl({"pkey", "-in", key.privatePath, "-pubout", "-out", key.publicPath});
    key.publicPem = readFile(key.publicPath);
    key.ok = key.ok && !key.publicPem.isEmpty();
    return key;
}

QByteArray signWith(const SigningKey& key, const QByteArray& data, const QString& scratchDir)
{
    const QString in = scratchDir + QStringLiteral("/to-sign.bin");
    const QString out = scratchDir + QStringLiteral("/signature.bin");
    writeFile(in, data);
    if (!runOpenssl({"pkeyutl", "-sign", "-inkey", key.privatePath, "-rawin", "-in", in, "-out", out}))
        return QByteArray();
    return readFile(out).toBase64();
}

Certificate makeCertificate(const QString& dir)
{
    Certificate c;
    c.certPath = dir + QStringLiteral("/server.crt");
    c.keyPath = dir + QStringLiteral("/server.key");
    c.ok = runOpenssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", c.keyPath, "-out", c.certPath,
                       "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
    return c;
}

UpdateServer::UpdateServer(const Certificate* tls)
{
    if (tls) {
        m_server = std::make_unique<httplib::SSLServer>(tls->certPath.toLocal8Bit().constData(),
                                                        tls->keyPath.toLocal8Bit().constData());
        m_tls = true;
    } else {
        m_server = std::make_unique<httplib::Server>();
    }
    m_server->Post("/base/update/version/compare.do", [this](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_checks;
        m_lastBody = QByteArray::fromStdString(req.body);
        m_lastPath = QString::fromStdString(req.path);
        m_lastContentType = QString::fromStdString(req.get_header_value("Content-Type"));
        res.status = m_replyStatus;
        if (!m_signature.isEmpty())
            res.set_header("X-Update-Signature", m_signature.toStdString());
        res.set_content(m_reply.toStdString(), "application/json");
    });
    m_server->Get(R"(/files/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard<std::mutex> lock(m_mutex);
        const QString name = QString::fromStdString(req.matches[1]);
        m_fetched.append(name);
        if (m_endless.contains(name)) {
            serveEndless(res, m_endless.value(name));
            return;
        }
        auto it = m_files.find(name);
        if (it == m_files.end()) {
            res.status = 404;
            return;
        }
        if (it->second == 0) {
            // A file that never comes: the answer waits past any test's timeout.
            for (int i = 0; i < 60 && !m_stopping; ++i) {
                m_mutex.unlock();
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                m_mutex.lock();
            }
            res.status = 200;
        } else {
            res.status = it->second;
        }
        res.set_content(it->first.toStdString(), "application/octet-stream");
    });
    // Short waits on idle connections, so that stopping the service is quick.
    m_server->set_keep_alive_timeout(1);
    m_server->set_read_timeout(1, 0);
    m_port = m_server->bind_to_any_port("127.0.0.1");
    if (m_port > 0)
        m_thread = std::thread([this] { m_server->listen_after_bind(); });
    for (int i = 0; i < 200 && m_port > 0 && !m_server->is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

UpdateServer::~UpdateServer()
{
    m_stopping = true;
    m_server->stop();
    if (m_thread.joinable())
        m_thread.join();
}

QString UpdateServer::base() const
{
    return QStringLiteral("%1://127.0.0.1:%2").arg(m_tls ? "https" : "http").arg(m_port);
}

void UpdateServer::setReply(const QByteArray& body, const QByteArray& signature, int status)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_reply = body;
    m_signature = signature;
    m_replyStatus = status;
}

void UpdateServer::serveEndless(httplib::Response& res, qint64 announced)
{
    constexpr qint64 kMost = 400LL * 1000 * 1000;
    auto piece = std::make_shared<std::string>(64 * 1024, 'E');
    auto write = [this, piece, kMost](size_t offset, httplib::DataSink& sink) {
        if (m_stopping || static_cast<qint64>(offset) >= kMost)
            return false;
        if (!sink.write(piece->data(), piece->size()))
            return false;
        m_endlessSent += static_cast<qint64>(piece->size());
        return true;
    };
    res.status = 200;
    if (announced < 0)
        res.set_chunked_content_provider("application/octet-stream",
                                         [write](size_t offset, httplib::DataSink& sink) { return write(offset, sink); });
    else
        res.set_content_provider(static_cast<size_t>(announced), "application/octet-stream",
                                 [write](size_t offset, size_t, httplib::DataSink& sink) { return write(offset, sink); });
}

void UpdateServer::setEndlessFile(const QString& name, qint64 announced)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_endless[name] = announced;
}

void UpdateServer::setFile(const QString& name, const QByteArray& data, int status)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_endless.remove(name);
    m_files[name] = qMakePair(data, status);
}

QByteArray UpdateServer::lastBody() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastBody;
}

QString UpdateServer::lastPath() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastPath;
}

QString UpdateServer::lastContentType() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastContentType;
}

int UpdateServer::checkCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_checks;
}

QStringList UpdateServer::fetched() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_fetched;
}

QJsonObject fileNode(const QByteArray& content, int action)
{
    return QJsonObject{{"is_dir", 0},
                       {"action", action},
                       {"md5", QString::fromLatin1(md5Hex(content))},
                       {"size", static_cast<double>(content.size())}};
}

QJsonObject folderNode(const QJsonObject& compare, int action)
{
    return QJsonObject{{"is_dir", 1}, {"action", action}, {"compare", compare}};
}

QByteArray toJson(const QJsonObject& o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

}  // namespace updtest
