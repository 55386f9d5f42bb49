#pragma once
// A sender on a plain Tessel client meeting the real receiver the way a
// sender's program does: it hears the announcement, logs in to the
// receiver's server, joins its room and connects with command 1; and its
// uploads with curl from the senders' side of the veth pair.
#include <QJsonDocument>
#include <QJsonObject>

#include <string>
#include <vector>

#include "HubTestSupport.h"
#include "ProgramTestSupport.h"

namespace apptest {

// The receiver as the announcement tells it: its room and its own id.
struct HeardReceiver {
    QString room;
    std::string id;
    bool heard() const { return !room.isEmpty(); }
};

inline HeardReceiver hearReceiver(hubtest::AnnounceListener& announcements, int ms = 5000)
{
    const QJsonObject a = announcements.next(ms);
    return {a.value("roomId").toString(), a.value("id").toString().toStdString()};
}

// Starts the receiver's first run (with extra environment) and hears its
// announcement once it has printed its addresses; nothing heard when it
// printed none or announced nothing.
inline HeardReceiver startAndHear(Receiver& receiver, Process** run = nullptr,
                                  const std::vector<std::string>& extra = {})
{
    hubtest::AnnounceListener announcements;
    if (!announcements.bound())
        return {};
    Process* started = receiver.start({}, extra);
    if (run)
        *run = started;
    if (!receiver.waitForOutput(0, "Upload address:"))
        return {};
    return hearReceiver(announcements);
}

// Logs in (the receiver's server may still be starting) and joins the room.
inline bool enterRoom(hubtest::Sender& sender, const HeardReceiver& receiver, const std::string& name = "senderA")
{
    return pumpUntil([&] { return sender.login(name); }, 30000) && sender.join(receiver.room.toStdString());
}

// Asks until the receiver answers: right after its start it may not have
// joined its room yet, and then a command goes unanswered.
template <typename Ask>
QJsonObject firstAnswer(Ask ask)
{
    QJsonObject answer;
    for (int i = 0; i < 20 && answer.isEmpty(); ++i)
        answer = ask();
    return answer;
}

// Enters the room and connects (command 1) from the senders' address; the
// receiver's answer.
inline QJsonObject connectToReceiver(hubtest::Sender& sender, const HeardReceiver& receiver,
                                     const std::string& name = "senderA")
{
    if (!enterRoom(sender, receiver, name))
        return QJsonObject{{"test", "no login to the receiver's server"}};
    return firstAnswer([&] { return sender.command(receiver.id, 1, QJsonObject(), kSenderIp); });
}

inline std::string text(const QJsonObject& o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString();
}

// An upload with curl as the sender's program makes it: the reply's JSON,
// or {"curl": exit code} when curl failed.
inline QJsonObject uploadWithCurl(const QString& userId, const QString& file, const char* from = kSenderIp)
{
    QByteArray out;
    const int code = runProgram({"curl", "-s", "--max-time", "10", "--interface", from, "-F",
                                 "userId=" + userId.toStdString(), "-F", "file=@" + file.toStdString(),
                                 std::string("http://") + kReceiverIp + ":1989/file"},
                                &out);
    if (code != 0)
        return QJsonObject{{"curl", code}};
    return QJsonDocument::fromJson(out).object();
}

}  // namespace apptest
