#include "RyHttpServer.h"

#include <httplib.h>

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>
#include <QStandardPaths>
#include <QStringList>
#include <QUrl>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <future>
#include <map>
#include <vector>

#include "CHttpFront.h"
#include "CPeerTable.h"
#include "CSocketStream.h"
#include "CUploadBudget.h"
#include "CUploadStore.h"
#include "PlainName.h"

namespace {

// Longest user id text kept from an upload; no connected sender has a
// longer one.
constexpr int kMaxUserIdBytes = 64 * 1024;

// How long a worker waits for the GUI thread to tell who a sender is.
constexpr auto kSenderLookupWait = std::chrono::seconds(5);

// The largest body that is not a form and is answered back; a larger one
// is refused unread.
constexpr qint64 kMaxEchoBytes = qint64(1) << 20;  // 1 MiB

// Timeouts of one read or write once a request is being served (the
// request as a whole keeps its pace as well), and how many requests one
// connection may carry (as the library's own defaults).
constexpr int kReadTimeoutMs = 5000;
constexpr int kWriteTimeoutMs = 5000;
constexpr int kKeepAliveMaxCount = 5;

// What the handlers of the request being served on this thread tell the
// connection's front.
struct RequestNote {
    bool drain = false;  // part of the body was left unread: close after the answer
};
thread_local RequestNote* t_note = nullptr;

void leaveBodyUnread()
{
    if (t_note)
        t_note->drain = true;
}

bool carriesBody(const httplib::Request& req)
{
    if (req.has_header("Transfer-Encoding"))
        return true;
    const std::string length = req.get_header_value("Content-Length");
    return !length.empty() && length != "0";
}

// The content type of a served file by its extension (as written: lower
// case), plain text for any other; the same as the library's mount gives.
const char* contentTypeOf(const QString& path)
{
    static const std::map<QString, const char*> types{
        {"css", "text/css"},
        {"csv", "text/csv"},
        {"htm", "text/html"},
        {"html", "text/html"},
        {"js", "text/javascript"},
        {"mjs", "text/javascript"},
        {"txt", "text/plain"},
        {"vtt", "text/vtt"},
        {"apng", "image/apng"},
        {"avif", "image/avif"},
        {"bmp", "image/bmp"},
        {"gif", "image/gif"},
        {"png", "image/png"},
        {"svg", "image/svg+xml"},
        {"webp", "image/webp"},
        {"ico", "image/x-icon"},
        {"tif", "image/tiff"},
        {"tiff", "image/tiff"},
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"mp4", "video/mp4"},
        {"mpeg", "video/mpeg"},
        {"webm", "video/webm"},
        {"mp3", "audio/mp3"},
        {"mpga", "audio/mpeg"},
        {"weba", "audio/webm"},
        {"wav", "audio/wave"},
        {"otf", "font/otf"},
        {"ttf", "font/ttf"},
        {"woff", "font/woff"},
        {"woff2", "font/woff2"},
        {"7z", "application/x-7z-compressed"},
        {"atom", "application/atom+xml"},
        {"pdf", "application/pdf"},
        {"json", "application/json"},
        {"rss", "application/rss+xml"},
        {"tar", "application/x-tar"},
        {"xht", "application/xhtml+xml"},
        {"xhtml", "application/xhtml+xml"},
        {"xslt", "application/xslt+xml"},
        {"xml", "application/xml"},
        {"gz", "application/gzip"},
        {"zip", "application/zip"},
        {"wasm", "application/wasm"},
    };
    const QString name = path.mid(path.lastIndexOf('/') + 1);
    const int dot = name.lastIndexOf('.');
    if (dot < 0)
        return "text/plain";
    const auto it = types.find(name.mid(dot + 1));
    return it == types.end() ? "text/plain" : it->second;
}

// The declared body length; -1 when there is none or it is not a number.
qint64 declaredLength(const httplib::Request& req)
{
    if (!req.has_header("Content-Length"))
        return -1;
    bool ok = false;
    const qint64 n = QString::fromStdString(req.get_header_value("Content-Length")).toLongLong(&ok);
    return ok && n >= 0 ? n : -1;
}

std::string compact(const QJsonObject& o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString();
}

std::string refusal(const char* msg)
{
    return compact(QJsonObject{{"code", -1}, {"msg", QLatin1String(msg)}});
}

std::string errorBody(const httplib::Request& req)
{
    const QString msg = QStringLiteral("param failed") + QString::fromStdString(req.method) +
                        QString::fromStdString(req.path);
    return QJsonDocument(QJsonObject{{"code", -1}, {"msg", msg}}).toJson(QJsonDocument::Indented).toStdString();
}

bool writeAll(int fd, const char* data, size_t n)
{
    while (n > 0) {
        const ssize_t w = ::write(fd, data, n);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// Room is taken from the received files' budget in pieces of this size
// while an upload arrives.
constexpr qint64 kBudgetPiece = qint64(64) << 10;  // 64 KiB

// File bytes of a form whose sender is not known yet (several senders
// share its address and its "userId" field has not come): held outside the
// budget up to these bounds, per request and for all such requests
// together, until the field names the sender. Past them the form is
// refused.
constexpr qint64 kUnclaimedBytes = qint64(1) << 20;       // 1 MiB
constexpr qint64 kUnclaimedTotalBytes = qint64(8) << 20;  // 8 MiB

// What of a body from an address where no sender is present is read (its
// files are not stored) before it is answered.
constexpr qint64 kStrangerBodyBytes = qint64(1) << 20;  // 1 MiB

std::atomic<qint64> g_unclaimedBytes{0};

// What one upload request has read so far.
struct Upload {
    enum class Part { None, File, UserId, OtherText };

    CUploadStore* store = nullptr;
    CUploadBudget* budget = nullptr;
    qint64 limit = 0;
    qint64 received = 0;
    qint64 written = 0;   // bytes of files written
    qint64 reserved = 0;  // room taken from the budget, for owner
    qint64 pooled = 0;    // written before the sender was known
    qint64 whole = 0;     // the request's length as it says, 0 unknown
    bool tooLarge = false;
    bool writeFailed = false;
    bool badName = false;
    CUploadBudget::Answer full = CUploadBudget::Answer::Taken;

    // The senders present at the request's address; the one the upload's
    // room is taken for (known from the start when only one is there,
    // else once the "userId" field names one of them).
    QStringList senders;
    QString owner;
    // The address has no present sender, or the form names another: its
    // files are read and dropped, never stored.
    bool dropping = false;
    bool strangerCut = false;  // ... and it was longer than is read of it
    bool orderCut = false;     // files before the sender was known, past their bound

    Part part = Part::None;
    int fd = -1;
    QString fileName;                    // of the current file part
    std::map<QString, QString> files;    // file name -> temporary file, in name order
    QByteArray userId;                   // the last "userId" field
    bool userIdTooLong = false;

    ~Upload()
    {
        closeFile();
        discardAll();
        unpool();
        if (budget && reserved > 0)
            budget->release(owner, reserved);
    }

    void start(const QStringList& present)
    {
        senders = present;
        if (senders.isEmpty())
            dropping = true;
        else if (senders.size() == 1)
            owner = senders.first();
    }

    void unpool()
    {
        if (pooled > 0)
            g_unclaimedBytes -= pooled;
        pooled = 0;
    }

    // Room for every byte written so far and n more.
    bool takeRoom(size_t n)
    {
        if (!budget)
            return true;
        if (owner.isEmpty()) {
            // Whose it is is not known yet: held outside the budget, within
            // a small bound.
            const qint64 all = g_unclaimedBytes.fetch_add(qint64(n)) + qint64(n);
            pooled += qint64(n);
            if (pooled > kUnclaimedBytes || all > kUnclaimedTotalBytes) {
                orderCut = true;
                return false;
            }
            return true;
        }
        if (written + qint64(n) <= reserved)
            return true;
        const qint64 needed = written + qint64(n) - reserved;
        qint64 piece = std::max<qint64>(kBudgetPiece, needed);
        full = budget->reserve(owner, reserved, piece, whole);
        if (full != CUploadBudget::Answer::Taken && piece > needed) {
            // Near the end of what there is: no more than it needs. What it
            // held went back with the refusal, so all of it is asked again.
            reserved = 0;
            piece = written + qint64(n);
            full = budget->reserve(owner, 0, piece, whole);
        }
        if (full != CUploadBudget::Answer::Taken) {
            reserved = 0;  // given back with the refusal
            return false;
        }
        reserved += piece;
        unpool();  // counted for the owner now
        return true;
    }

    // The "userId" field has ended: the sender it names is the owner when
    // it is present at this address; files of any other are not stored.
    void settleUserId()
    {
        if (part != Part::UserId || dropping)
            return;
        const QString id = QString::fromUtf8(userId.constData(), userId.size());
        if (!ryair::isPlainPathComponent(id))
            return;
        if (!senders.contains(id)) {
            dropping = true;
            return;
        }
        if (owner.isEmpty())
            owner = id;
    }

    // What was written before the owner was known, counted for it.
    bool claim()
    {
        if (!budget || owner.isEmpty() || written <= reserved)
            return true;
        const qint64 piece = written - reserved;
        full = budget->reserve(owner, reserved, piece, whole);
        if (full != CUploadBudget::Answer::Taken) {
            reserved = 0;  // given back with the refusal
            return false;
        }
        reserved += piece;
        unpool();
        return true;
    }

    void closeFile()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }

    void discardAll()
    {
        for (const auto& f : files)
            store->discard(f.second);
        files.clear();
    }

    bool onHeader(const httplib::MultipartFormData& h)
    {
        closeFile();
        settleUserId();
        const QString name = QString::fromUtf8(h.name.data(), int(h.name.size()));
        if (h.content_type.empty()) {
            part = name == QLatin1String("userId") ? Part::UserId : Part::OtherText;
            if (part == Part::UserId) {
                userId.clear();
                userIdTooLong = false;
            }
            return true;
        }
        part = Part::File;
        // Every byte of the name, a NUL included: what is checked is what
        // is stored.
        fileName = QString::fromUtf8(h.filename.data(), int(h.filename.size()));
        if (!ryair::isPlainPathComponent(fileName)) {
            badName = true;
            part = Part::None;  // its content is dropped
            return true;
        }
        if (dropping) {
            part = Part::None;
            return true;
        }
        QString path;
        fd = store ? store->createPart(path) : -1;
        if (fd < 0) {
            writeFailed = true;
            return false;
        }
        // A later part of the same name replaces the earlier one.
        auto it = files.find(fileName);
        if (it != files.end()) {
            store->discard(it->second);
            it->second = path;
        } else {
            files.emplace(fileName, path);
        }
        return true;
    }

    bool onContent(const char* data, size_t n)
    {
        if (!count(n))
            return false;
        if (dropping && received > kStrangerBodyBytes) {
            strangerCut = true;
            return false;
        }
        switch (part) {
        case Part::File:
            if (!takeRoom(n))
                return false;
            written += qint64(n);
            if (!writeAll(fd, data, n)) {
                writeFailed = true;
                return false;
            }
            break;
        case Part::UserId:
            if (userId.size() + static_cast<qint64>(n) > kMaxUserIdBytes)
                userIdTooLong = true;
            else
                userId.append(data, static_cast<int>(n));
            break;
        default:
            break;  // other text fields are not read
        }
        return true;
    }

    // Counts body bytes against the limit (requests without a length are
    // not bounded by the server library).
    bool count(size_t n)
    {
        received += static_cast<qint64>(n);
        if (received > limit) {
            tooLarge = true;
            return false;
        }
        return true;
    }
};

}  // namespace

// The library's request handling, fed by our front's connections.
class RyHttpServer::Engine : public httplib::Server {
public:
    // The library streams an answer only while its listening socket is
    // valid, and ours is the front's: it gets a placeholder of its own.
    Engine() : m_placeholder(::open("/dev/null", O_RDONLY | O_CLOEXEC)) { svr_sock_ = m_placeholder; }
    ~Engine() override
    {
        svr_sock_ = INVALID_SOCKET;
        if (m_placeholder >= 0)
            ::close(m_placeholder);
    }

    bool serve(httplib::Stream& stream, bool closeConnection, bool& connectionClosed)
    {
        return process_request(stream, closeConnection, connectionClosed, nullptr);
    }

private:
    int m_placeholder;
};

RyHttpServer::RyHttpServer(QObject* parent)
    : QThread(parent), m_server(std::make_unique<Engine>()), m_peers(std::make_unique<CPeerTable>())
{
}

RyHttpServer::~RyHttpServer()
{
    m_quit = true;
    {
        QMutexLocker lock(&m_frontMutex);
        if (m_front)
            m_front->stop();
    }
    wait();
    m_server.reset();
    m_store.reset();
    m_budget.reset();
}

void RyHttpServer::start(int port, const QString& filesDir, const QString& urlPrefix)
{
    m_port = port;
    m_filesDir = filesDir;
    m_urlPrefix = urlPrefix;
    if (!filesDir.isEmpty() && !QDir(filesDir).exists())
        QDir().mkpath(filesDir);
    if (!filesDir.isEmpty()) {
        m_budget = std::make_unique<CUploadBudget>(filesDir, m_storage ? *m_storage : CUploadBudget::Limits());
        m_budget->setRemoved([this](const QStringList& paths) { emit filesRemoved(paths); });
        QMutexLocker lock(&m_mutex);
        for (const QString& id : qAsConst(m_presentIds))
            m_budget->setPresent(id, true);
    }
    QThread::start(QThread::InheritPriority);
}

void RyHttpServer::setIp(const QString& address)
{
    {
        QMutexLocker lock(&m_mutex);
        m_ip = address;
    }
    m_peers->setOwnAddress(address);
}

QString RyHttpServer::ip() const
{
    QMutexLocker lock(&m_mutex);
    return m_ip;
}

void RyHttpServer::setSenderAddress(SenderAddress lookup)
{
    QMutexLocker lock(&m_mutex);
    m_senderAddress = std::move(lookup);
}

void RyHttpServer::setConnectedSender(const QString& userId, const QString& address)
{
    m_peers->setSender(userId, address);
    {
        // A sender is present until its seat is free: its files stay.
        QMutexLocker lock(&m_mutex);
        if (address.isEmpty())
            m_presentIds.remove(userId);
        else
            m_presentIds.insert(userId);
        if (m_budget)
            m_budget->setPresent(userId, !address.isEmpty());
    }
    // What the front holds of that address is counted anew.
    QMutexLocker lock(&m_frontMutex);
    if (m_front)
        m_front->reclassify();
}

PeerClass RyHttpServer::peerOf(const QString& address)
{
    return m_peers->classify(address.toStdString());
}

void RyHttpServer::setMaxRequestSize(qint64 bytes)
{
    m_maxRequestSize = bytes > 0 ? bytes : 0;
}

void RyHttpServer::setStorageLimits(const CUploadBudget::Limits& limits)
{
    m_storage = std::make_unique<CUploadBudget::Limits>(limits);
}

qint64 RyHttpServer::storedBytes() const
{
    return m_budget ? m_budget->usedBytes() : 0;
}

void RyHttpServer::setFrontLimits(const CHttpFront::Limits& limits)
{
    m_frontLimits = std::make_unique<CHttpFront::Limits>(limits);
}

void RyHttpServer::setTransferPace(const CTransferPace::Limits& pace)
{
    m_pace = pace;
}

bool RyHttpServer::isListening() const
{
    QMutexLocker lock(&m_frontMutex);
    return m_front && m_front->isListening();
}

int RyHttpServer::heldConnections() const
{
    QMutexLocker lock(&m_frontMutex);
    return m_front ? m_front->connections() : 0;
}

int RyHttpServer::heldConnectionsFrom(const QString& address) const
{
    QMutexLocker lock(&m_frontMutex);
    return m_front ? m_front->connectionsFrom(address.toStdString()) : 0;
}

void RyHttpServer::run()
{
    if (m_quit)
        return;
    if (!m_filesDir.isEmpty() && !m_urlPrefix.isEmpty()) {
        if (!m_server->set_mount_point(m_urlPrefix.toStdString(), m_filesDir.toStdString()))
            qWarning() << "The specified base directory doesn't exist...";
    }

    // Uploads wait inside the received-files folder, so that storing them
    // is a rename.
    m_store = std::make_unique<CUploadStore>();
    const QString tempParent =
        m_filesDir.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::TempLocation) : m_filesDir;
    if (!m_store->open(tempParent))
        qWarning() << "upload temporary folder failed ==========" << tempParent;

    m_server->set_error_handler(
        [](const httplib::Request& req, httplib::Response& res) { res.set_content(errorBody(req), "application/json"); });
    m_server->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        if (const int status = refuseBody(req)) {
            res.status = status;
            return httplib::Server::HandlerResponse::Handled;
        }
        if (refuseDownload(req)) {
            res.status = 404;
            return httplib::Server::HandlerResponse::Handled;
        }
        return streamDownload(req, res) ? httplib::Server::HandlerResponse::Handled
                                        : httplib::Server::HandlerResponse::Unhandled;
    });
    // A refused body is not asked for at all.
    m_server->set_expect_100_continue_handler([this](const httplib::Request& req, httplib::Response& res) {
        if (const int status = refuseBody(req)) {
            res.status = status;
            return status;
        }
        return 100;
    });
    m_server->Post("/file", [this](const httplib::Request& req, httplib::Response& res,
                                   const httplib::ContentReader& reader) { handleUpload(req, res, reader); });
    m_server->set_payload_max_length(static_cast<size_t>(m_maxRequestSize));

    const CHttpFront::Limits limits = m_frontLimits ? *m_frontLimits : CHttpFront::Limits();
    CPeerTable* peers = m_peers.get();
    auto front = std::make_unique<CHttpFront>(
        limits, [peers](const std::string& address) { return peers->classify(address); },
        [this](CHttpFront::Connection& c) { return serve(c); });
    if (m_quit)
        return;
    if (!front->bind("0.0.0.0", m_port)) {
        qWarning() << "bind_to_port" << false << m_port;
        return;
    }
    qDebug() << "bind_to_port" << true;
    {
        QMutexLocker lock(&m_frontMutex);
        if (m_quit)
            return;
        m_front = std::move(front);
    }
    m_front->run();
    qDebug() << "listen_after_bind" << true;
    QMutexLocker lock(&m_frontMutex);
    m_front.reset();
}

CHttpFront::After RyHttpServer::serve(CHttpFront::Connection& c)
{
    CSocketStream stream(c.fd, std::move(c.buffered), CSocketStream::Peer{c.remoteIp, c.remotePort, c.localIp, c.localPort},
                         kReadTimeoutMs, kWriteTimeoutMs, m_pace);
    RequestNote note;
    t_note = &note;
    const bool last = c.served + 1 >= kKeepAliveMaxCount;
    bool closed = false;
    const bool ok = m_server->serve(stream, last, closed);
    t_note = nullptr;
    c.buffered = stream.takeUnread();
    if (note.drain)
        return CHttpFront::After::Drain;
    if (!ok || closed || last)
        return CHttpFront::After::Close;
    return CHttpFront::After::KeepAlive;
}

int RyHttpServer::refuseBody(const httplib::Request& req) const
{
    if (!carriesBody(req))
        return 0;
    const qint64 length = declaredLength(req);
    if (req.method == "POST" && req.path == "/file") {
        // A form goes to disk as it comes; anything else is answered back,
        // so only a small one is read.
        const qint64 cap = req.is_multipart_form_data() ? m_maxRequestSize : std::min(kMaxEchoBytes, m_maxRequestSize);
        if (length > cap) {
            leaveBodyUnread();
            return 413;
        }
        return 0;
    }
    // No other route takes a body: it is not read.
    leaveBodyUnread();
    if (req.method != "GET" && req.method != "HEAD")
        return 404;
    return length < 0 || length > kMaxEchoBytes ? 413 : 0;
}

bool RyHttpServer::refuseDownload(const httplib::Request& req) const
{
    if (req.method != "GET" && req.method != "HEAD")
        return false;
    if (m_filesDir.isEmpty() || m_urlPrefix.isEmpty())
        return false;
    // The path as the library decoded it, every byte kept (a NUL that the
    // file system would end the name at included).
    const QString path = QString::fromUtf8(req.path.data(), int(req.path.size()));
    if (!path.startsWith(m_urlPrefix))
        return false;

    // What the mount would serve: the folder + the rest of the path.
    auto refused = [](const QStringList& segments) {
        for (const QString& s : segments)
            if (!ryair::isPlainPathComponent(s) || s.startsWith('.'))
                return true;  // NUL or control characters, hidden, "." or "..", a Windows separator
        // <userId>/<userId>.json: the sender's list file, in any case.
        return segments.size() == 2 &&
               segments[1].compare(segments[0] + QLatin1String(".json"), Qt::CaseInsensitive) == 0;
    };
    const QStringList segments = path.mid(m_urlPrefix.size()).split('/', Qt::SkipEmptyParts);
    if (refused(segments))
        return true;

    // Links are followed: what they lead to must pass the same rules.
    const QString root = QFileInfo(m_filesDir).canonicalFilePath();
    const QString target = QFileInfo(m_filesDir + "/" + segments.join('/')).canonicalFilePath();
    if (target.isEmpty() || root.isEmpty())
        return false;  // nothing there: the mount answers 404
    if (target == root)
        return false;
    if (!target.startsWith(root + "/"))
        return true;
    return refused(target.mid(root.size() + 1).split('/', Qt::SkipEmptyParts));
}

bool RyHttpServer::streamDownload(const httplib::Request& req, httplib::Response& res) const
{
    if ((req.method != "GET" && req.method != "HEAD") || m_filesDir.isEmpty() || m_urlPrefix.isEmpty())
        return false;
    const QString path = QString::fromUtf8(req.path.data(), int(req.path.size()));
    if (!path.startsWith(m_urlPrefix) || path.endsWith('/'))
        return false;  // a folder's index, and every answer but a file's, are the mount's
    const QString rest = path.mid(m_urlPrefix.size());
    if (!rest.startsWith('/'))
        return false;
    const int fd = ::open(QFile::encodeName(m_filesDir + rest).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    const qint64 size = st.st_size;

    // The library answers one range of a streamed file; several are
    // answered with the whole file, and a range outside it is refused.
    // (The request object is the library's own, not a constant one.)
    httplib::Ranges& ranges = const_cast<httplib::Request&>(req).ranges;
    if (ranges.size() > 1)
        ranges.clear();
    if (ranges.size() == 1) {
        const qint64 first = ranges[0].first;
        const qint64 last = ranges[0].second;
        const bool satisfiable = first < 0 ? last > 0 : first < size && (last < 0 || last >= first);
        if (!satisfiable) {
            ::close(fd);
            ranges.clear();
            res.status = 416;
            res.set_header("Content-Range", "bytes */" + std::to_string(size));
            return true;
        }
        // A range that runs past the end ends with the file.
        if (first >= 0 && last >= size)
            ranges[0].second = ssize_t(size - 1);
    }

    // The file is read piece by piece as the answer goes out, never held
    // whole.
    res.set_content_provider(
        size_t(size), contentTypeOf(rest),
        [fd](size_t offset, size_t length, httplib::DataSink& sink) {
            char buf[64 * 1024];
            const ssize_t n = ::pread(fd, buf, std::min(length, sizeof buf), off_t(offset));
            if (n <= 0)
                return false;
            sink.write(buf, size_t(n));
            return true;
        },
        [fd](bool) { ::close(fd); });
    return true;
}

RyHttpServer::SenderCheck RyHttpServer::checkSender(const QString& userId, const QString& remoteAddress)
{
    SenderAddress lookup;
    {
        QMutexLocker lock(&m_mutex);
        lookup = m_senderAddress;
    }
    if (!lookup)
        return SenderCheck::NotConnected;
    // The sender table belongs to the GUI thread: ask there.
    auto answer = std::make_shared<std::promise<QString>>();
    std::future<QString> recorded = answer->get_future();
    QMetaObject::invokeMethod(
        this, [lookup, userId, answer] { answer->set_value(lookup(userId)); }, Qt::QueuedConnection);
    if (recorded.wait_for(kSenderLookupWait) != std::future_status::ready)
        return SenderCheck::NotConnected;
    QString address;
    try {
        address = recorded.get();
    } catch (const std::exception&) {
        return SenderCheck::NotConnected;
    }
    const QHostAddress a(address);
    if (a.isNull())
        return SenderCheck::NotConnected;
    const QHostAddress b(remoteAddress);
    return !b.isNull() && a.isEqual(b, QHostAddress::ConvertV4MappedToIPv4) ? SenderCheck::Connected
                                                                             : SenderCheck::OtherAddress;
}

QString RyHttpServer::downloadUrl(const QString& userId, const QString& fileName) const
{
    return QStringLiteral("http://") + ip() + ":" + QString::number(m_port) + m_urlPrefix + "/" +
           QString::fromLatin1(QUrl::toPercentEncoding(userId)) + "/" +
           QString::fromLatin1(QUrl::toPercentEncoding(fileName));
}

void RyHttpServer::handleUpload(const httplib::Request& req, httplib::Response& res,
                                const httplib::ContentReader& reader)
{
    Upload up;
    up.store = m_store.get();
    up.budget = m_budget.get();
    up.limit = m_maxRequestSize;
    if (req.has_header("Content-Length"))
        up.whole = qint64(std::strtoll(req.get_header_value("Content-Length").c_str(), nullptr, 10));

    if (!req.is_multipart_form_data()) {
        // Not a form: a small body goes back as it came (a larger declared
        // one was refused before it was read; one without a length is
        // counted as it comes).
        up.limit = std::min(kMaxEchoBytes, m_maxRequestSize);
        std::string body;
        const bool ok = reader([&](const char* data, size_t n) {
            if (!up.count(n))
                return false;
            body.append(data, n);
            return true;
        });
        if (!ok) {
            leaveBodyUnread();
            res.status = up.tooLarge ? 413 : (res.status >= 400 ? res.status : 400);
            return;
        }
        res.set_content(body, "text/plain");
        return;
    }

    // Whose room the upload takes is known from its start: the senders
    // present at its address. An address with none has its files read
    // and dropped.
    const QString from = QString::fromStdString(req.remote_addr);
    up.start(m_peers->sendersAt(from));
    bool ok = reader([&](const httplib::MultipartFormData& h) { return up.onHeader(h); },
                     [&](const char* data, size_t n) { return up.onContent(data, n); });
    up.closeFile();
    if (ok) {
        up.settleUserId();
        ok = up.claim();
    }
    if (!ok)
        leaveBodyUnread();
    if (up.full != CUploadBudget::Answer::Taken) {
        const bool room = up.full == CUploadBudget::Answer::Full;
        qWarning() << "upload refused, storage full ==========" << (room ? "room" : "sender") << up.owner << from;
        res.status = 200;
        res.set_content(refusal(room ? "room storage is full" : "sender storage is full"), "application/json");
        return;  // the temporary files go with up
    }
    if (up.orderCut) {
        qWarning() << "upload refused, files before the sender's userId ==========" << from;
        res.status = 200;
        res.set_content(refusal("userId must come before the files"), "application/json");
        return;
    }
    const QString userId = QString::fromUtf8(up.userId.constData(), up.userId.size());
    const bool plainUserId = !up.userIdTooLong && ryair::isPlainPathComponent(userId);
    if (up.strangerCut) {
        const bool elsewhere = plainUserId && checkSender(userId, from) == SenderCheck::OtherAddress;
        qWarning() << "upload refused, no sender at its address ==========" << userId << from;
        res.status = 200;
        res.set_content(refusal(elsewhere ? "sender address does not match" : "sender is not connected"),
                        "application/json");
        return;
    }
    if (!ok || up.tooLarge || up.writeFailed) {
        if (up.tooLarge)
            res.status = 413;
        else if (up.writeFailed)
            res.status = 500;
        else if (res.status < 400)
            res.status = 400;
        return;  // the temporary files go with up
    }

    if (up.badName) {
        res.set_content(refusal("filename is empty"), "application/json");
        return;
    }
    if (!plainUserId) {
        res.set_content(refusal("userId is empty"), "application/json");
        return;
    }
    switch (checkSender(userId, from)) {
    case SenderCheck::Connected:
        break;
    case SenderCheck::NotConnected:
        qWarning() << "upload refused, sender not connected ==========" << userId << from;
        res.set_content(refusal("sender is not connected"), "application/json");
        return;
    case SenderCheck::OtherAddress:
        qWarning() << "upload refused, sender at another address ==========" << userId << from;
        res.set_content(refusal("sender address does not match"), "application/json");
        return;
    }
    if (up.dropping || (up.budget && up.owner != userId)) {
        // It connected while the upload arrived: its files were not kept.
        qWarning() << "upload refused, sender connected meanwhile ==========" << userId << from;
        res.set_content(refusal("sender is not connected"), "application/json");
        return;
    }

    const QString folder = m_filesDir + "/" + userId;
    if (!QDir().mkpath(folder)) {
        qWarning() << "upload folder failed ==========" << folder;
        res.status = 500;
        return;
    }
    // The list file of the command protocol lives beside the uploads; an
    // upload never takes its name.
    const QStringList reserved{userId + QLatin1String(".json")};
    QJsonArray data;
    std::vector<QString> stored;
    bool moved = true;
    // Moves the files into place; what lies where now.
    auto place = [&] {
        QList<CUploadBudget::Placed> placed;
        for (auto it = up.files.begin(); it != up.files.end();) {
            const QString name = CUploadStore::moveInto(it->second, folder, it->first, reserved);
            if (name.isEmpty()) {
                qWarning() << "upload move failed ==========" << it->first;
                // Nothing of a failed request stays.
                for (const QString& s : stored)
                    QFile::remove(folder + "/" + s);
                moved = false;
                return QList<CUploadBudget::Placed>();
            }
            stored.push_back(name);
            const QString path = folder + "/" + name;
            placed.append(CUploadBudget::Placed{path, QFileInfo(path).size()});
            data.append(QJsonObject{{"filename", name}, {"url", downloadUrl(userId, name)}});
            it = up.files.erase(it);
        }
        return placed;
    };
    if (up.budget) {
        // The room held is given back as the files are counted, in one step.
        up.budget->commit(up.owner, up.reserved, place);
        up.reserved = 0;
    } else {
        place();
    }
    if (!moved) {
        res.status = 500;
        return;
    }
    qDebug() << "upload ==========" << userId << stored.size();
    res.set_content(compact(QJsonObject{{"code", 0}, {"data", data}}), "application/json");
}
