// The real Visorra keeps its own id on its own signalling server: the id is
// in every announcement, yet a login under it from the network is refused
// on every transport while the receiver stays online and answers senders;
// the secret that lets the receiver in lies in a private file beside the
// server and nowhere else; a receiver that crashed is followed by one that
// logs in to the server left running; and when another login that does
// hold the secret ends the receiver's, the window shows the disconnected
// view and the receiver logs in again by itself.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageAuthenticationCode>
#include <QRegularExpression>

#include <mutex>
#include <string>
#include <vector>

#include "HubTestSupport.h"
#include "ProgramTestSender.h"
#include "ProgramTestSupport.h"
#include "QuietTesselCb.h"
#include "TesselSession.h"

namespace {

using namespace apptest;

// One login from the senders' side of the network, as any program could
// make it: a plain Tessel client over the given transport, no re-login.
class LoginAttempt : public QuietTesselCb {
public:
    ~LoginAttempt() override { rytest::tesselStop(m_client); }

    // The answer's code; -1 when none came.
    int login(int proto, uint16_t port, const std::string& userId, const std::string& token = std::string())
    {
        TesselCreateSP(m_client);
        m_client->SetCallback(this);
        CTesselConf conf;
        conf.NetProto = proto;
        conf.ReconnectMax = 0;
        conf.MultiLogin = false;
        if (m_client->Init(conf) < 0 || m_client->Start() < 0)
            return -1;
        CLoginInfo user;
        user.UserId = userId;
        user.UserName = "impostor";
        user.UserToken = token;
        CAddr server;
        server.IP = kReceiverIp;
        server.Port = port;
        CSigLoginReq req;
        req.UserId = userId;
        req.UserName = user.UserName;
        req.UserToken = token;
        CNetPkgIdx idx;
        if (m_client->Login(idx, user, server, req, CNetSendRule(), false) != 0)
            return -1;
        pumpUntil([this] { return code() >= 0; }, 10000);
        return code();
    }
    int code()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_code;
    }
    void OnLoginRsp(std::shared_ptr<CSigLoginRsp>& r, CNetPkgIdx&, int) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_code = static_cast<int>(r->Code);
    }

private:
    std::shared_ptr<CTessel> m_client;
    std::mutex m_mutex;
    int m_code = -1;
};

// A keep-alive (channel 7) and the code of its answer (channel 8); -99
// when none came.
int keepAlive(hubtest::Sender& sender, const std::string& receiverId, int n)
{
    const QByteArray id = "ka" + QByteArray::number(n);
    const QByteArray answer = sender.ask(receiverId, 1007, "{\"id\":\"" + id + "\"}", 1008);
    const QJsonObject o = QJsonDocument::fromJson(answer).object();
    return o.value("id").toString() == QString::fromLatin1(id) ? o.value("code").toInt(-99) : -99;
}

class OwnerLoginProgram : public ProgramTest {
protected:
    QString keyFile() const { return m_receiver->program() + "/owner-login.key"; }
    QByteArray secret() const
    {
        const QRegularExpression re(QStringLiteral("\\nSecret=([0-9a-f]{64})\\n"));
        return re.match(readText(keyFile())).captured(1).toLatin1();
    }
    // Starts a run and waits until it is online and has been heard.
    HeardReceiver startOnline(int run, Process** process = nullptr)
    {
        hubtest::AnnounceListener announcements;
        if (!announcements.bound())
            return {};
        Process* p = m_receiver->start();
        if (process)
            *process = p;
        if (!m_receiver->waitForLog(run, "signalling ========== online", 30000))
            return {};
        return hearReceiver(announcements, 5000);
    }
};

TEST_F(OwnerLoginProgram, ALoginUnderTheReceiversIdIsRefusedAndTheReceiverGoesOnAnsweringSenders)
{
    Receiver& r = *m_receiver;
    const HeardReceiver rx = startOnline(0);
    ASSERT_TRUE(rx.heard()) << "not online, or not heard";

    // The secret is in a file of the receiver's user alone, beside the
    // server, for the id the room hears.
    struct stat st {};
    ASSERT_EQ(0, ::lstat(QFile::encodeName(keyFile()).constData(), &st)) << "no owner login file";
    EXPECT_EQ(st.st_mode, mode_t(S_IFREG | 0600));
    EXPECT_TRUE(readText(keyFile()).startsWith("UserId=" + QString::fromStdString(rx.id) + "\n"));
    const QByteArray key = secret();
    ASSERT_EQ(key.size(), 64);

    hubtest::Sender a;
    const QJsonObject connected = connectToReceiver(a, rx);
    ASSERT_EQ(0, connected.value("code").toInt(-99)) << text(connected);
    EXPECT_EQ(0, keepAlive(a, rx.id, 1));

    // The id from the announcement, on every transport, with no token, a
    // made-up one, and one that belongs to a sender's id.
    struct Attack {
        const char* what;
        int proto;
        uint16_t port;
        std::string token;
        int answer = 8;   // the login's outcome; -1: nothing to log in to
    };
    const std::string guessed = QMessageAuthenticationCode::hash(QByteArray::fromStdString(rx.id), "guess",
                                                                 QCryptographicHash::Sha256)
                                    .toHex()
                                    .toStdString();
    const std::vector<Attack> attacks = {
        {"KCP, no token", 1, 1979, ""},
        {"TCP, no token", 2, 1979, ""},
        // The receiver's own server opens no WebSocket listener at all.
        {"WebSocket, no token", 4, 1980, "", -1},
        {"KCP, a token under a guessed secret", 1, 1979, guessed},
        {"KCP, 64 hex digits of nothing", 1, 1979, std::string(64, 'a')},
    };
    int n = 1;
    for (const Attack& attack : attacks) {
        SCOPED_TRACE(attack.what);
        LoginAttempt impostor;
        EXPECT_EQ(attack.answer, impostor.login(attack.proto, attack.port, rx.id, attack.token));
        // The receiver answers the connected sender at once, as before.
        EXPECT_EQ(0, keepAlive(a, rx.id, ++n));
    }

    // A flood of them, over TCP and KCP by turns: each is refused, and the
    // connected sender is answered all along.
    for (int i = 0; i < 120; ++i) {
        LoginAttempt impostor;
        ASSERT_EQ(8, impostor.login(i % 2 ? 1 : 2, 1979, rx.id)) << "attempt " << i;
        if (i % 20 == 19) {
            EXPECT_EQ(0, keepAlive(a, rx.id, ++n)) << "during the flood, attempt " << i;
        }
    }

    // It is still online: a fresh sender connects, the first one is still
    // answered, and the receiver never went offline.
    hubtest::Sender b;
    const QJsonObject second = connectToReceiver(b, rx, "senderB");
    EXPECT_EQ(0, second.value("code").toInt(-99)) << text(second);
    EXPECT_EQ(0, keepAlive(a, rx.id, ++n));
    EXPECT_EQ(0, keepAlive(b, rx.id, ++n));
    const QString log = r.stderrOf(0);
    EXPECT_FALSE(log.contains("signalling ========== offline")) << qPrintable(log.right(2000));
    EXPECT_FALSE(log.contains("another login ended ours"));

    // Senders still need no token.
    LoginAttempt plainSender;
    EXPECT_EQ(0, plainSender.login(1, 1979, "senderC"));

    // The secret is in no output and on no command line.
    EXPECT_FALSE(log.contains(QString::fromLatin1(key)));
    EXPECT_FALSE(r.stdoutOf(0).contains(QString::fromLatin1(key)));
    for (long pid : pidsOf(r.signalling().toStdString())) {
        const QByteArray cmdline = readText(QString("/proc/%1/cmdline").arg(pid)).toUtf8();
        EXPECT_FALSE(cmdline.contains(key)) << "on the server's command line";
        const QByteArray environ = readText(QString("/proc/%1/environ").arg(pid)).toUtf8();
        EXPECT_FALSE(environ.contains(key)) << "in the server's environment";
    }
    QByteArray serverLogs;
    for (const QString& f : QDir(r.program() + "/log").entryList(QDir::Files))
        serverLogs += readText(r.program() + "/log/" + f).toUtf8();
    EXPECT_TRUE(serverLogs.contains("Owner Login Reserved For " + QByteArray::fromStdString(rx.id)))
        << serverLogs.right(2000).constData();
    EXPECT_FALSE(serverLogs.contains(key));
    const QByteArray token =
        QMessageAuthenticationCode::hash(QByteArray::fromStdString(rx.id), key, QCryptographicHash::Sha256).toHex();
    EXPECT_FALSE(serverLogs.contains(token)) << "the receiver's token was logged";
    EXPECT_FALSE(log.contains(QString::fromLatin1(token))) << "the receiver's token was logged";
}

TEST_F(OwnerLoginProgram, AfterACrashTheNextReceiverLogsInToTheServerLeftRunning)
{
    Receiver& r = *m_receiver;
    Process* first = nullptr;
    const HeardReceiver before = startOnline(0, &first);
    ASSERT_TRUE(before.heard());
    const std::vector<long> servers = pidsOf(r.signalling().toStdString());
    ASSERT_EQ(servers.size(), 1u);
    const QByteArray key = secret();

    first->kill(SIGKILL);
    EXPECT_EQ(pidsOf(r.signalling().toStdString()), servers) << "the server did not outlive the crash";

    const HeardReceiver after = startOnline(1);
    ASSERT_TRUE(after.heard()) << qPrintable(r.stderrOf(1).right(3000));
    EXPECT_EQ(after.id, before.id);
    EXPECT_EQ(pidsOf(r.signalling().toStdString()), servers) << "the server left running was replaced";
    EXPECT_EQ(secret(), key) << "the secret the running server knows was changed";
    const QString log = r.stderrOf(1);
    EXPECT_FALSE(log.contains("Login Token Refused!")) << qPrintable(log.right(3000));
    EXPECT_FALSE(log.contains("login retry ========== attempt")) << qPrintable(log.right(3000));

    hubtest::Sender sender;
    const QJsonObject connected = connectToReceiver(sender, after);
    EXPECT_EQ(0, connected.value("code").toInt(-99)) << text(connected);
    LoginAttempt impostor;
    EXPECT_EQ(8, impostor.login(1, 1979, after.id));
    EXPECT_EQ(0, keepAlive(sender, after.id, 1));
}

// Another login that holds the secret (a second copy of this receiver's
// files, say) ends the receiver's login: the receiver shows that it is
// offline, logs in again by itself and takes senders again.
TEST_F(OwnerLoginProgram, ALoginEndedByAnotherShowsTheDisconnectedViewAndComesBack)
{
    Receiver& r = *m_receiver;
    const HeardReceiver rx = startOnline(0);
    ASSERT_TRUE(rx.heard());
    ASSERT_TRUE(pumpUntil([] { return mainWindowShown(grabScreen()); }, 10000));
    int dark = 0;
    ASSERT_TRUE(pumpUntil([&] { return (dark = codePanelDarkPixels(grabScreen())) > 2000; }, 10000))
        << "no QR code while online: " << dark;

    const std::string token = QMessageAuthenticationCode::hash(QByteArray::fromStdString(rx.id), secret(),
                                                               QCryptographicHash::Sha256)
                                  .toHex()
                                  .toStdString();
    {
        LoginAttempt other;
        ASSERT_EQ(0, other.login(1, 1979, rx.id, token)) << "a login with the secret was refused";
        ASSERT_TRUE(r.waitForLog(0, "another login ended ours", 10000)) << qPrintable(r.stderrOf(0).right(2000));
        // The disconnected view: no code offered.
        EXPECT_TRUE(pumpUntil([&] { return (dark = codePanelDarkPixels(grabScreen())) < 300; }, 5000))
            << "the code was still offered: " << dark;
        // Back online, with the code on the screen again; the other login
        // has been ended in its turn.
        ASSERT_TRUE(pumpUntil([&] { return r.stderrOf(0).count("signalling ========== online") >= 2; }, 15000))
            << qPrintable(r.stderrOf(0).right(2000));
    }
    EXPECT_TRUE(pumpUntil([&] { return (dark = codePanelDarkPixels(grabScreen())) > 2000; }, 10000))
        << "no QR code once online again: " << dark;

    hubtest::Sender sender;
    const QJsonObject connected = connectToReceiver(sender, rx);
    EXPECT_EQ(0, connected.value("code").toInt(-99)) << text(connected);
    EXPECT_EQ(0, keepAlive(sender, rx.id, 1));
}

}  // namespace
