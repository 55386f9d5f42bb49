#pragma once
// One RyAirHttp over a recording channel, with its own settings file and
// files folder, a clock the test moves, and every signal it emits written
// down as one line of text.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QVariant>

#include <memory>
#include <ostream>

#include "FakeChannel.h"
#include "RyAirHttp.h"

// Readable failure messages for Qt's texts.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}
inline void PrintTo(const QByteArray& b, std::ostream* os)
{
    *os << b.toStdString();
}

inline QCoreApplication* testApp()
{
    static int argc = 1;
    static char name[] = "RyAirHttpTest";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    return app;
}

// Every Qt log line, while one is alive.
class LogCapture {
public:
    LogCapture() { s_lines = &m_lines; m_previous = qInstallMessageHandler(&LogCapture::handle); }
    ~LogCapture()
    {
        qInstallMessageHandler(m_previous);
        s_lines = nullptr;
    }
    int count(const QString& part) const
    {
        int n = 0;
        for (const QString& line : m_lines)
            n += line.contains(part) ? 1 : 0;
        return n;
    }
    const QStringList& lines() const { return m_lines; }

private:
    static void handle(QtMsgType, const QMessageLogContext&, const QString& text)
    {
        if (s_lines)
            s_lines->append(text);
    }
    static inline QStringList* s_lines = nullptr;
    QStringList m_lines;
    QtMessageHandler m_previous = nullptr;
};

class HttpFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        testApp();
        ASSERT_TRUE(dir.isValid());
        filesDir = dir.path() + "/files";
        QDir().mkpath(filesDir);
        http = std::make_unique<RyAirHttp>(dir.path() + "/setting.ini", nullptr);
        http->setClock([this] { return now; });
        http->setSignalClient(&channel);
        http->setIp("10.0.0.2");
        http->setPort(1979);
        http->setRoomId("room-1");
        http->setUploadUrl(":1989/file");
        http->setFilesDir(filesDir);
        record();
    }

    // Delivers one request on channel 5 and returns what was answered to
    // sender on channel 6 ("<none>" when nothing was).
    QByteArray call(const QByteArray& json, const QString& sender = "u1")
    {
        channel.take();
        channel.deliver(5, json, sender);
        QCoreApplication::processEvents();
        QByteArray reply = "<none>";
        int replies = 0;
        for (const auto& s : channel.take()) {
            if (s.to == sender && s.channel == 6) {
                reply = s.data;
                ++replies;
            }
        }
        EXPECT_LE(replies, 1) << json.constData();
        return reply;
    }

    // Registers sender with command 1 and forgets the events it raised.
    void connectSender(const QString& sender, const QString& ip = "10.0.0.7")
    {
        const QJsonObject request{{"type", 1}, {"userId", sender}, {"nickName", "N-" + sender}, {"ip", ip}};
        const QByteArray json = QJsonDocument(request).toJson(QJsonDocument::Compact);
        const QByteArray reply = call(json, sender);
        ASSERT_TRUE(reply.startsWith(R"({"code":0,)")) << reply.constData();
        events.clear();
    }

    void record()
    {
        auto add = [this](const QString& line) { events << line; };
        auto b = [](bool v) { return QString(v ? "true" : "false"); };
        RyAirHttp* h = http.get();
        QObject::connect(h, &RyAirHttp::userConnectedChanged, h,
                         [=](QString u, QString n, bool c) { add("connected:" + u + ":" + n + ":" + b(c)); });
        QObject::connect(h, &RyAirHttp::sessionRenewed, h, [=](QString u) { add("renewed:" + u); });
        QObject::connect(h, &RyAirHttp::userConnect, h, [=](QString u, QString ip) { add("userConnect:" + u + ":" + ip); });
        QObject::connect(h, &RyAirHttp::requestAir, h, [=](QString u) { add("requestAir:" + u); });
        QObject::connect(h, &RyAirHttp::startAir, h,
                         [=](QString u, QString n, QString ip, int port, int local, int dev, int w, int hh) {
                             add(QString("startAir:%1:%2:%3:%4:%5:%6:%7:%8").arg(u, n, ip).arg(port).arg(local).arg(dev).arg(w).arg(hh));
                         });
        QObject::connect(h, &RyAirHttp::stopAir, h, [=](QString u) { add("stopAir:" + u); });
        QObject::connect(h, &RyAirHttp::startDesktop, h, [=](QString u, QString n, QString ip, int port, int local) {
            add(QString("startDesktop:%1:%2:%3:%4:%5").arg(u, n, ip).arg(port).arg(local));
        });
        QObject::connect(h, &RyAirHttp::stopDesktop, h, [=](QString u) { add("stopDesktop:" + u); });
        QObject::connect(h, &RyAirHttp::requestMouse, h, [=](QString u) { add("requestMouse:" + u); });
        QObject::connect(h, &RyAirHttp::stopMouse, h, [=](QString u) { add("stopMouse:" + u); });
        QObject::connect(h, &RyAirHttp::startUploadFiles, h, [=] { add("startUploadFiles"); });
        QObject::connect(h, &RyAirHttp::airPixmap, h, [=](QString u, QString n, QVariantList info) {
            add(QString("airPixmap:%1:%2:%3").arg(u, n).arg(info.size()));
        });
        QObject::connect(h, &RyAirHttp::airDocuments, h, [=](QString u, QString n, QVariantList info) {
            add(QString("airDocuments:%1:%2:%3").arg(u, n).arg(info.size()));
        });
        QObject::connect(h, &RyAirHttp::airVideo, h, [=](QString u, QString n, QString path, bool video) {
            add("airVideo:" + u + ":" + n + ":" + path + ":" + b(video));
        });
        QObject::connect(h, &RyAirHttp::airRotationAngle, h,
                         [=](QString u, int angle) { add(QString("airRotationAngle:%1:%2").arg(u).arg(angle)); });
        QObject::connect(h, &RyAirHttp::requestDesktop, h, [=](QString u) { add("requestDesktop:" + u); });
        QObject::connect(h, &RyAirHttp::airOpenDocument, h,
                         [=](QString u, QString n, QString file) { add("airOpenDocument:" + u + ":" + n + ":" + file); });
        QObject::connect(h, &RyAirHttp::mediaStatus, h, [=](QString u, QString path) { add("mediaStatus:" + u + ":" + path); });
    }

    QTemporaryDir dir;
    QString filesDir;
    FakeChannel channel;
    std::unique_ptr<RyAirHttp> http;
    QStringList events;
    qint64 now = 1700000000000;  // ms since 1970
};
