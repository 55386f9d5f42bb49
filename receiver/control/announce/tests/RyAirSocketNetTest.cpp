// The announcement on a real network: two network namespaces made by the
// test (a veth pair, two 10.x subnets, default routes), the receiver's side
// in one and listeners or a made-up peer in the other, each a run of
// AirSocketPeer under "ip netns exec". Nothing leaves the namespaces.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QThread>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>

#include "RequireTool.h"

namespace {

QCoreApplication* app()
{
    static int argc = 1;
    static char name[] = "RyAirSocketNetTest";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* a = new QCoreApplication(argc, argv);
    return a;
}

// Runs a command without a shell; its exit status.
int run(const QStringList& cmd)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(cmd.first(), cmd.mid(1));
    if (!p.waitForFinished(10000))
        return -1;
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// One AirSocketPeer run inside a namespace; its output as lines.
class Peer {
public:
    ~Peer()
    {
        if (m_p.state() != QProcess::NotRunning) {
            m_p.kill();
            m_p.waitForFinished(3000);
        }
    }

    bool start(const QString& ns, const QStringList& args)
    {
        m_p.setProcessChannelMode(QProcess::SeparateChannels);
        m_p.setReadChannel(QProcess::StandardOutput);
        m_p.start("ip", QStringList{"netns", "exec", ns, AIRSOCKET_PEER} + args);
        return m_p.waitForStarted(5000);
    }

    // The next line (after those already taken) that matches pred; every
    // line passed over is kept in skipped. Empty on time-out.
    QString next(const std::function<bool(const QString&)>& pred, int ms = 5000, QStringList* skipped = nullptr)
    {
        QElapsedTimer t;
        t.start();
        for (;;) {
            while (m_taken < m_lines.size()) {
                const QString line = m_lines[m_taken++];
                if (pred(line))
                    return line;
                if (skipped)
                    skipped->append(line);
            }
            if (t.elapsed() > ms)
                return QString();
            pump(20);
        }
    }
    QString next(const QString& prefix, int ms = 5000, QStringList* skipped = nullptr)
    {
        return next([&](const QString& l) { return l.startsWith(prefix); }, ms, skipped);
    }

    void write(const QByteArray& line) { m_p.write(line + "\n"); }

    // Waits for the end; its exit code, -1 on time-out.
    int finish(int ms = 10000)
    {
        QElapsedTimer t;
        t.start();
        while (m_p.state() != QProcess::NotRunning && t.elapsed() < ms)
            pump(20);
        pump(0);
        if (m_p.state() != QProcess::NotRunning)
            return -1;
        return m_p.exitCode();
    }

    const QStringList& lines()
    {
        pump(0);
        return m_lines;
    }

    void pump(int ms)
    {
        if (ms > 0)
            m_p.waitForReadyRead(ms);
        QCoreApplication::processEvents();
        m_buffer += m_p.readAllStandardOutput();
        int nl;
        while ((nl = m_buffer.indexOf('\n')) >= 0) {
            m_lines.append(QString::fromUtf8(m_buffer.left(nl)));
            m_buffer.remove(0, nl + 1);
        }
    }

private:
    QProcess m_p;
    QByteArray m_buffer;
    QStringList m_lines;
    int m_taken = 0;
};

QJsonObject json(const QString& text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

// The datagram lines of a listener (those that are JSON objects).
std::vector<QJsonObject> datagrams(const QStringList& lines)
{
    std::vector<QJsonObject> out;
    for (const QString& l : lines)
        if (l.startsWith('{'))
            out.push_back(json(l));
    return out;
}

QByteArray framed(const QByteArray& payload)
{
    QByteArray d(4, '\0');
    const quint32 n = static_cast<quint32>(payload.size());
    for (int i = 0; i < 4; ++i)
        d[i] = static_cast<char>((n >> (24 - 8 * i)) & 0xff);
    return d + payload;
}

QString hex(const QByteArray& b)
{
    return QString::fromLatin1(b.toHex());
}

class RyAirSocketNetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        app();
        VISORRA_REQUIRE_TOOL(getuid() == 0, "root (network namespaces)");
        VISORRA_REQUIRE_TOOL(!QStandardPaths::findExecutable("ip").isEmpty(), "ip (iproute2)");
        static std::atomic<int> serial{0};
        const QString id = QString::number(getpid() % 100000) + QString::number(serial++);
        nsA = "ann" + id + "a";
        nsB = "ann" + id + "b";
        vethA = "anv" + id + "a";
        vethB = "anv" + id + "b";
        const QList<QStringList> steps = {
            {"ip", "netns", "add", nsA},
            {"ip", "netns", "add", nsB},
            {"ip", "link", "add", vethA, "type", "veth", "peer", "name", vethB},
            {"ip", "link", "set", vethA, "netns", nsA},
            {"ip", "link", "set", vethB, "netns", nsB},
            {"ip", "-n", nsA, "addr", "add", "10.203.0.1/24", "brd", "+", "dev", vethA},
            {"ip", "-n", nsA, "addr", "add", "10.204.0.1/24", "brd", "+", "dev", vethA},
            {"ip", "-n", nsB, "addr", "add", "10.203.0.2/24", "brd", "+", "dev", vethB},
            {"ip", "-n", nsB, "addr", "add", "10.204.0.2/24", "brd", "+", "dev", vethB},
            {"ip", "-n", nsA, "link", "set", "lo", "up"},
            {"ip", "-n", nsB, "link", "set", "lo", "up"},
            {"ip", "-n", nsA, "link", "set", vethA, "up"},
            {"ip", "-n", nsB, "link", "set", vethB, "up"},
            {"ip", "-n", nsA, "route", "add", "default", "via", "10.203.0.2", "dev", vethA},
            {"ip", "-n", nsB, "route", "add", "default", "dev", vethB},
        };
        made = true;
        for (const QStringList& s : steps)
            ASSERT_EQ(run(s), 0) << s.join(' ').toStdString();
    }

    void TearDown() override
    {
        if (!made)
            return;
        // Deleting the namespaces removes the veth pair with them.
        run({"ip", "netns", "del", nsA});
        run({"ip", "netns", "del", nsB});
    }

    QString nsA, nsB, vethA, vethB;
    bool made = false;
};

}  // namespace

TEST_F(RyAirSocketNetTest, AnnouncesFiveTimesASecondToEverySubnet)
{
    Peer listener, receiver;
    ASSERT_TRUE(listener.start(nsB, {"listen", "2800"}));
    ASSERT_FALSE(listener.next("ready").isEmpty());
    ASSERT_TRUE(receiver.start(nsA, {"announce", "2000", "10.203.0.1", "rx-a", "Room A", "042137", "R-1"}));
    EXPECT_EQ(receiver.finish(), 0);
    EXPECT_EQ(listener.finish(), 0);

    const QByteArray payload =
        R"({"code":"042137","id":"rx-a","ip":"10.203.0.1","name":"Room A","port":1979,"roomId":"R-1","url":":1989/file"})";
    std::map<QString, int> perSource;
    std::map<QString, QString> destination;
    for (const QJsonObject& d : datagrams(listener.lines())) {
        const QString from = d["from"].toString();
        ++perSource[from];
        destination[from] = d["to"].toString();
        // Every one carries the one address chosen, whatever subnet it serves.
        EXPECT_EQ(QByteArray::fromHex(d["hex"].toString().toLatin1()), framed(payload)) << from.toStdString();
    }
    ASSERT_EQ(perSource.size(), 2u);
    for (const char* from : {"10.203.0.1", "10.204.0.1"}) {
        SCOPED_TRACE(from);
        // 2 s at one every 200 ms: about ten.
        EXPECT_GE(perSource[from], 8);
        EXPECT_LE(perSource[from], 12);
    }
    EXPECT_EQ(destination["10.203.0.1"], "10.203.0.255");
    EXPECT_EQ(destination["10.204.0.1"], "10.204.0.255");
}

TEST_F(RyAirSocketNetTest, TableOfOtherReceivers)
{
    Peer receiver;
    ASSERT_TRUE(receiver.start(nsA, {"watch", "rx-a"}));
    ASSERT_FALSE(receiver.next([](const QString& l) { return l == "ready"; }).isEmpty());
    receiver.write("clock 100");
    ASSERT_FALSE(receiver.next("ok").isEmpty());

    auto announcement = [](const QString& id, const QString& code, const QString& name) {
        return QJsonDocument(QJsonObject{{"code", code},
                                         {"id", id},
                                         {"ip", "10.0.0.5"},
                                         {"name", name},
                                         {"port", 1979},
                                         {"roomId", "peer-room"},
                                         {"url", ":1989/file"}})
            .toJson(QJsonDocument::Compact);
    };
    auto send = [&](const QStringList& hexDatagrams) {
        Peer sender;
        ASSERT_TRUE(sender.start(nsB, QStringList{"send", "10.203.0.255"} + hexDatagrams));
        EXPECT_EQ(sender.finish(), 0);
    };

    // A new receiver: added, with the address it spoke from.
    send({hex(framed(announcement("peer", "111111", "One")))});
    const QString added = receiver.next("add ");
    ASSERT_FALSE(added.isEmpty());
    const QJsonObject first = json(added.mid(4));
    EXPECT_EQ(first["id"].toString(), "peer");
    EXPECT_EQ(first["ip"].toString(), "10.203.0.2");
    EXPECT_EQ(first["url"].toString(), "http://10.203.0.2:1989/file");
    EXPECT_EQ(first["name"].toString(), "One");
    EXPECT_EQ(first["code"].toString(), "111111");
    EXPECT_EQ(first["port"].toInt(), 1979);
    EXPECT_EQ(first["roomId"].toString(), "peer-room");

    // A new name alone, and datagrams that must be dropped, change nothing;
    // a last good one from another receiver marks the end.
    const QByteArray other = announcement("neg", "333333", "Neg");
    QByteArray tooShort = framed(announcement("short", "1", "x"));
    tooShort.chop(1);
    QByteArray negative = other;
    negative.prepend(QByteArray::fromHex("ffffffff"));
    send({hex(framed(announcement("peer", "111111", "Two"))), hex(tooShort),
          hex(QByteArray::fromHex("00000000") + other), hex(negative),
          hex(framed(R"({"id":"noport","roomId":"r"})")), hex(framed(R"({"id":"noroom","port":1})")),
          hex(framed("not json")), hex(framed(announcement("marker", "444444", "Marker")))});
    QStringList between;
    const QString marker = receiver.next("add ", 5000, &between);
    ASSERT_FALSE(marker.isEmpty());
    EXPECT_EQ(json(marker.mid(4))["id"].toString(), "marker");
    for (const QString& l : between)
        EXPECT_FALSE(l.startsWith("add ") || l.startsWith("remove ")) << l.toStdString();

    // A new code: the old entry goes, the new one comes.
    send({hex(framed(announcement("peer", "222222", "Three")))});
    const QString removed = receiver.next("remove ");
    const QString readded = receiver.next("add ");
    EXPECT_EQ(json(removed.mid(7))["code"].toString(), "111111");
    EXPECT_EQ(json(readded.mid(4))["code"].toString(), "222222");
    EXPECT_EQ(json(readded.mid(4))["name"].toString(), "Three");

    // Seen at 100: still there at 107, gone at 108.
    receiver.write("clock 107");
    receiver.write("expire");
    between.clear();
    ASSERT_FALSE(receiver.next("expired", 5000, &between).isEmpty());
    for (const QString& l : between)
        EXPECT_FALSE(l.startsWith("remove ")) << l.toStdString();
    receiver.write("clock 108");
    receiver.write("expire");
    between.clear();
    ASSERT_FALSE(receiver.next("expired", 5000, &between).isEmpty());
    QStringList gone;
    for (const QString& l : between)
        if (l.startsWith("remove "))
            gone << json(l.mid(7))["id"].toString();
    gone.sort();
    EXPECT_EQ(gone, (QStringList{"marker", "peer"}));

    // Its own announcements, heard all along, never entered the table.
    receiver.write("quit");
    EXPECT_EQ(receiver.finish(), 0);
    for (const QString& l : receiver.lines())
        EXPECT_FALSE(l.contains("\"id\":\"rx-a\"")) << l.toStdString();
}

#ifdef AIRSOCKET_WITH_NETWORK_WATCH
TEST_F(RyAirSocketNetTest, StopsWithoutDefaultRouteAndResumesInTheSameRoom)
{
    Peer listener, hub;
    ASSERT_TRUE(listener.start(nsB, {"listen", "15000"}));
    ASSERT_FALSE(listener.next("ready").isEmpty());
    ASSERT_TRUE(hub.start(nsA, {"hub", "15000", "rx-a"}));
    const QString room = hub.next("room ").mid(5);
    ASSERT_FALSE(room.isEmpty());
    ASSERT_FALSE(hub.next("announcing ").isEmpty());

    auto roomOf = [](const QString& line) {
        const QByteArray d = QByteArray::fromHex(json(line)["hex"].toString().toLatin1());
        return QJsonDocument::fromJson(d.mid(4)).object()["roomId"].toString();
    };
    const QString before = listener.next("{");
    ASSERT_FALSE(before.isEmpty());
    EXPECT_EQ(roomOf(before), room);

    ASSERT_EQ(run({"ip", "-n", nsA, "route", "del", "default"}), 0);
    ASSERT_FALSE(hub.next("stopped").isEmpty()) << "announcing went on without a default route";
    // What was in flight has arrived; then silence.
    QThread::msleep(300);
    const int heard = datagrams(listener.lines()).size();
    QElapsedTimer quiet;
    quiet.start();
    while (quiet.elapsed() < 1000)
        listener.pump(50);
    EXPECT_EQ(static_cast<int>(datagrams(listener.lines()).size()), heard);

    ASSERT_EQ(run({"ip", "-n", nsA, "route", "add", "default", "via", "10.203.0.2", "dev", vethA}), 0);
    ASSERT_FALSE(hub.next("announcing ").isEmpty()) << "announcing did not resume";
    listener.next([](const QString&) { return false; }, 0);  // pass over what was heard
    const QString after = listener.next("{", 3000);
    ASSERT_FALSE(after.isEmpty());
    EXPECT_EQ(roomOf(after), room);
}
#endif
