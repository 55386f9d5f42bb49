// libFuzzer target over the upload server: HTTP requests sent to
// RyHttpServer on a loopback connection, read by cpp-httplib and the
// server's multipart handling. The server runs once for the whole run on a
// free port, over a temporary received-files folder; the sender "u1" is
// connected from the loopback address each request comes from (they take
// turns over 127.0.0.1 .. 127.0.0.250, so that tens of thousands of short
// connections never run out of ports). The first input byte picks the form:
//   0 (mod 3): the rest is the whole request as the peer sends it;
//   1: the rest is the body of a multipart POST /file with a length;
//   2: the same body sent chunked, in chunks of 1 + (byte >> 2) bytes.
// Each request is followed by the end of the peer's stream.
//
// Checked besides "no crash, no leak, no hang, no undefined behaviour":
//  - once the answer is out, no temporary upload file is left;
//  - nothing is stored outside u1's own folder, and nothing outside the
//    received-files folder at all;
//  - a successful upload names only files that are stored under u1.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "FuzzApp.h"
#include "RyHttpServer.h"

namespace {

const char kBoundary[] = "----fuzzBoundary7MA4YWxk";

// The loopback address the current request comes from, 127.0.0.<n>.
std::atomic<int> g_source{1};

QString sourceText()
{
    return QStringLiteral("127.0.0.%1").arg(g_source.load());
}

[[noreturn]] void fail(const char* what, const QString& detail = QString())
{
    std::fprintf(stderr, "UploadMultipartFuzz: %s %s\n", what, detail.toUtf8().constData());
    std::abort();
}

// A port no socket of this machine holds, not even one in TIME_WAIT (the
// many short connections of a run leave thousands of them behind).
int freePort()
{
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    socklen_t len = sizeof a;
    if (s < 0 || ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        fail("no free port");
    ::close(s);
    return ntohs(a.sin_port);
}

struct Server {
    QTemporaryDir dir{fuzzapp::scratchTemplate()};
    QString files;
    int port = 0;
    std::unique_ptr<RyHttpServer> http;

    Server()
    {
        fuzzapp::app<QCoreApplication>();
        if (!dir.isValid())
            fail("no temporary folder");
        files = dir.path() + "/files";
        // Another program may take the port between the look and the bind:
        // then the next one.
        for (int attempt = 0; attempt < 10 && !(http && http->isListening()); ++attempt) {
            port = freePort();
            http = std::make_unique<RyHttpServer>();
            http->setIp("127.0.0.1");
            http->setMaxRequestSize(16 * 1024);
            http->setSenderAddress(
                [](const QString& userId) { return userId == QLatin1String("u1") ? sourceText() : QString(); });
            http->start(port, files, "/www/files");
            QElapsedTimer t;
            t.start();
            while (!http->isListening() && !http->isFinished() && t.elapsed() < 5000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        if (!http->isListening())
            fail("server does not listen");
    }
};

Server& server()
{
    static Server* s = new Server();
    return *s;
}

// Sends request on a fresh loopback connection, ends the stream and reads
// the answer until the server closes, while the event loop turns (the
// server asks the GUI thread who a sender is).
std::string exchange(int port, const std::string& request)
{
    g_source = g_source % 250 + 1;
    // The connected sender is recorded at the address the request comes from.
    server().http->setConnectedSender(QStringLiteral("u1"), sourceText());
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl(INADDR_LOOPBACK - 1 + uint32_t(g_source.load()));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0)
        fail("no client socket:", QString::fromUtf8(std::strerror(errno)));
    // Without blocking: libFuzzer's timer signal would cut a blocking
    // connect short.
    ::fcntl(fd, F_SETFL, O_NONBLOCK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        if (errno != EINPROGRESS && errno != EINTR)
            fail("connect failed:", QString::fromUtf8(std::strerror(errno)));
        pollfd p{fd, POLLOUT, 0};
        int ready = 0;
        do
            ready = ::poll(&p, 1, 5000);
        while (ready < 0 && errno == EINTR);
        int error = 0;
        socklen_t len = sizeof error;
        if (ready <= 0 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0 || error != 0)
            fail("connect failed:", QString::fromUtf8(std::strerror(error ? error : ETIMEDOUT)));
    }
    std::string answer;
    size_t sent = 0;
    bool shut = false;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 8000) {
        if (sent < request.size()) {
            const ssize_t w = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
            if (w > 0)
                sent += size_t(w);
            else if (w < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
                sent = request.size();  // the server closed early
        }
        if (sent >= request.size() && !shut) {
            ::shutdown(fd, SHUT_WR);
            shut = true;
        }
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 2) > 0) {
            char buf[8192];
            const ssize_t r = ::recv(fd, buf, sizeof buf, 0);
            if (r == 0 || (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
                break;
            if (r > 0)
                answer.append(buf, size_t(r));
        }
        QCoreApplication::processEvents();
    }
    ::close(fd);
    return answer;
}

std::string formRequest(const std::string& body, bool chunked, size_t chunk)
{
    std::string r = "POST /file HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: multipart/form-data; boundary=";
    r += kBoundary;
    r += "\r\n";
    if (!chunked) {
        r += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        return r;
    }
    r += "Transfer-Encoding: chunked\r\n\r\n";
    char size[32];
    for (size_t off = 0; off < body.size(); off += chunk) {
        const size_t n = std::min(chunk, body.size() - off);
        std::snprintf(size, sizeof size, "%zx\r\n", n);
        r += size;
        r.append(body, off, n);
        r += "\r\n";
    }
    r += "0\r\n\r\n";
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Server& s = server();
    if (size == 0)
        return 0;
    const int form = data[0] % 3;
    const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string request = form == 0 ? rest : formRequest(rest, form == 2, 1 + (data[0] >> 2));
    const std::string answer = exchange(s.port, request);

    for (const QString& rel : fuzzapp::filesBelow(s.dir.path())) {
        if (!rel.startsWith(QLatin1String("files/")))
            fail("file outside the received-files folder:", rel);
        const QString inFiles = rel.mid(6);
        if (!inFiles.startsWith(QLatin1String("u1/")))
            fail("file left outside the sender's folder:", inFiles);
        if (inFiles.count('/') != 1)
            fail("file in a subfolder of the sender's folder:", inFiles);
    }
    const size_t bodyAt = answer.find("\r\n\r\n");
    if (bodyAt != std::string::npos) {
        const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(answer.substr(bodyAt + 4))).object();
        if (o.value("code").toInt(-1) == 0) {
            for (const QJsonValue& v : o.value("data").toArray()) {
                const QString name = v.toObject().value("filename").toString();
                if (!QFileInfo(s.files + "/u1/" + name).isFile() || name.contains('/'))
                    fail("answered a file that is not stored:", name);
            }
        }
    }
    QDir(s.files + "/u1").removeRecursively();
    return 0;
}
