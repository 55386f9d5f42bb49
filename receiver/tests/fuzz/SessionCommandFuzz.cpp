// libFuzzer target over the sender command protocol: what senders hand
// RyAirHttp through the signalling room. The input is a sequence of records
// (see FuzzApp.h); each record's selector picks the channel (commands 5,
// answers 6 and 8, keep-alives 7, or a room leave), one of three senders
// and whether the clock moves on by six seconds (which lets pending notices
// and drop timers run out); its top bit turns the room's state over first
// (grants refused or given, a full-screen player and a full wall or none).
// The record's bytes are the message. A fresh
// RyAirHttp serves every input, wired the way the program answers its
// questions (port bases for casts and desktop grants, a media status).
//
// Checked besides "no crash, no leak, no hang, no undefined behaviour":
//  - every command is answered exactly once on channel 6 to its sender,
//    with a JSON object that carries a numeric "code" (command 18 through
//    answerMediaStatus, which the wiring here calls at once);
//  - every keep-alive is answered once on channel 8;
//  - a refused envelope raises no signal;
//  - nothing is written outside the senders' own folders, and the list
//    files stay JSON objects whose entries lie in their sender's folder.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>
#include <vector>

#include "FuzzApp.h"
#include "RyAirHttp.h"
#include "RySignalChannel.h"

namespace {

class RecordingChannel : public RySignalChannel {
public:
    struct Sent {
        QString to;
        int channel = 0;
        QByteArray data;
    };
    int sendGroupData(int, const QByteArray&) override { return 0; }
    int sendData(const QString& toUserId, int channel, const QByteArray& data) override
    {
        sent.push_back({toUserId, channel, data});
        return 0;
    }
    std::vector<Sent> sent;
};

const char* const kSenders[] = {"u0", "u1", "u2"};

[[noreturn]] void fail(const char* what, const QByteArray& detail = QByteArray())
{
    std::fprintf(stderr, "SessionCommandFuzz: %s %s\n", what, detail.constData());
    std::abort();
}

struct Place {
    QTemporaryDir dir{fuzzapp::scratchTemplate()};
    QString files;
    Place()
    {
        if (!dir.isValid())
            fail("no temporary folder");
        files = dir.path() + "/files";
    }
};

Place& place()
{
    static Place p;
    return p;
}

void checkFiles(const Place& p)
{
    for (const QString& rel : fuzzapp::filesBelow(p.dir.path())) {
        if (rel == QLatin1String("setting.ini"))
            continue;
        bool listFile = false;
        for (const char* s : kSenders)
            listFile |= rel == QStringLiteral("files/%1/%1.json").arg(QLatin1String(s));
        if (!listFile)
            fail("file written outside the list files:", rel.toUtf8());
        QFile f(p.dir.path() + "/" + rel);
        if (!f.open(QIODevice::ReadOnly))
            fail("list file unreadable", rel.toUtf8());
        const QJsonDocument doc = QJsonDocument::fromJson(f.readAll());
        if (!doc.isObject())
            fail("list file is no JSON object", rel.toUtf8());
        const QString folder = p.files + "/" + rel.section('/', 1, 1) + "/";
        for (const QJsonValue& v : doc.object().value("data").toArray()) {
            const QString path = v.toObject().value("path").toString();
            const QString name = path.mid(folder.size());
            if (!path.startsWith(folder) || name.isEmpty() || name.contains('/') || name == "." || name == "..")
                fail("list entry outside its sender's folder:", path.toUtf8());
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzapp::app<QCoreApplication>();
    Place& p = place();
    QDir(p.files).removeRecursively();
    for (const char* s : kSenders)
        QDir().mkpath(p.files + "/" + s);

    RecordingChannel channel;
    qint64 now = 1700000000000;
    int raised = 0;
    {
        RyAirHttp http(p.dir.path() + "/setting.ini", nullptr);
        http.setClock([&now] { return now; });
        http.setSignalClient(&channel);
        http.setIp("10.0.0.2");
        http.setPort(1979);
        http.setRoomId("room-1");
        http.setUploadUrl(":1989/file");
        http.setFilesDir(p.files);
        http.setScreenSize(QSize(1920, 1080));
        // What the program answers to the dispatcher's questions.
        QObject::connect(&http, &RyAirHttp::requestAir, &http,
                         [&http](QString u) { http.setPortBase(u, http.allocatePortBase()); });
        QObject::connect(&http, &RyAirHttp::requestDesktop, &http,
                         [&http](QString) { http.setDesktopPort(http.allocatePortBase()); });
        QObject::connect(&http, &RyAirHttp::mediaStatus, &http,
                         [&http](QString u, QString) { http.answerMediaStatus(u, R"({"state":1})"); });
        QObject::connect(&http, &RyAirHttp::startAir, &http, [&http] { http.setForScreenCount(1); });
        QObject::connect(&http, &RyAirHttp::airOpenDocument, &http, [&p](QString u, QString, QString file) {
            if (!file.startsWith(p.files + "/" + u + "/") || file.mid(p.files.size() + u.size() + 2).contains('/'))
                fail("document outside its sender's folder:", file.toUtf8());
        });
        for (auto sig : {&RyAirHttp::stopAir, &RyAirHttp::stopDesktop, &RyAirHttp::requestMouse,
                         &RyAirHttp::stopMouse, &RyAirHttp::requestAir, &RyAirHttp::requestDesktop})
            QObject::connect(&http, sig, &http, [&raised] { ++raised; });

        fuzzapp::Records records(data, size);
        uint8_t selector = 0;
        std::string bytes;
        int count = 0;
        bool busy = false;
        while (records.next(selector, bytes) && count++ < 64) {
            const QString sender = QLatin1String(kSenders[(selector >> 3) % 3]);
            const QByteArray message = QByteArray::fromStdString(bytes);
            const int op = selector & 7;
            if (selector & 0x80) {
                busy = !busy;
                http.setGrantFlag(!busy);
                http.setExistsFullScreenPlayer(busy);
                http.setForScreenCount(busy ? RyAirHttp::kMaxScreens : 0);
            }
            channel.sent.clear();
            const int signalsBefore = raised;
            if (op == 7) {
                http.onUserLeaveRoom(sender, (selector & 0x40) != 0);
            } else {
                const int ch = op < 4 ? 5 : op == 4 ? 6 : op == 5 ? 7 : 8;
                http.onSignalData(ch, message, sender);
                int replies = 0;
                QByteArray reply;
                for (const auto& s : channel.sent) {
                    if (s.to == sender && s.channel == (ch == 7 ? 8 : 6)) {
                        ++replies;
                        reply = s.data;
                    }
                }
                if (ch == 5) {
                    const QJsonDocument doc = QJsonDocument::fromJson(reply);
                    if (replies != 1)
                        fail("command not answered exactly once:", message);
                    if (!doc.isObject() || !doc.object().value("code").isDouble())
                        fail("answer is no JSON object with a code:", reply);
                    if (doc.object().value("msg").toString() == QLatin1String("not contains type or userId") &&
                        raised != signalsBefore)
                        fail("a refused envelope raised a signal:", message);
                } else if (ch == 7 && replies != 1) {
                    fail("keep-alive not answered once:", message);
                }
            }
            if (selector & 0x20) {
                now += 6000;
                http.expirePendingRequests();
                http.expireDropTimers();
            }
            QCoreApplication::processEvents();
        }
    }
    checkFiles(p);
    return 0;
}
