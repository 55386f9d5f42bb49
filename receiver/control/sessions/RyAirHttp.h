#pragma once
// The receiver's side of the sender command protocol: the JSON commands
// senders send over the signalling room (channel 5), their replies
// (channel 6), keep-alives (channels 7 and 8) and the receiver's own
// notices that wait for an answer. It also keeps the per-sender sessions:
// who is connected, who dropped and may come back within ten seconds, who
// left and holds its seat for the same ten seconds,
// each sender's local port base, and the list files of received pictures
// and documents.
//
// Everything runs on the GUI thread but the writing of the list files:
// received messages and a sender's leave come from the signalling client
// through the sender turns (RySenderTurns: each sender's in its order, the
// senders in turn), and the signals below are emitted while a request is
// being dispatched. The list files are kept and written by RyListFileWriter
// on a thread of its own, so that a flood of pictures costs each command
// only its own entries. requestAir is a question: its (direct) receiver
// leaves its answer here (the port base) before the dispatcher goes on.
// Commands 6, 8 and 15 ask the control decider (RyControlDecider) by a
// direct call; without one, requestMouse and requestDesktop are questions
// like requestAir (grant flag, desktop port, screen size). A command 8
// whose answer waits for its decision holds its sender's turn until
// answerMouse, so a sender's answers come in the order of its commands.
//
// The implementation is spread over files by concept: RyAirHttp.cpp
// (identity, setters, channels), RyAirHttpCommands.cpp (the command table),
// RyAirHttpSessions.cpp (sender table, drop timers, port bases, pending
// notices) and RyAirHttpLists.cpp (the entries of the received list files).
#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QSet>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>
#include <map>
#include <memory>

class QTimer;
class RyControlDecider;
class RyListFileWriter;
class RySenderTurns;
class RySignalChannel;

class RyAirHttp : public QObject {
    Q_OBJECT
public:
    // Milliseconds since 1970; the clock every time stamp and timeout uses.
    using Clock = std::function<qint64()>;
    // Runs once with the answer bytes and the answering user, or with
    // {"code":-1} and the addressee when no answer came in time.
    using Completion = std::function<void(const QByteArray& answer, const QString& userId)>;

    static constexpr int kMaxSenders = 100;
    static constexpr int kMaxScreens = 6;
    static constexpr int kDropMs = 10000;
    static constexpr int kPendingMs = 10000;
    static constexpr int kPendingCheckMs = 100;
    static constexpr int kFirstPortBase = 10900;
    static constexpr int kLastPortBase = 65532;  // b .. b + 3 must be valid ports

    // Reads (or creates) the own id and writes the computer name in the
    // receiver's settings file.
    explicit RyAirHttp(QObject* parent = nullptr);
    // The same with another settings file (tests).
    RyAirHttp(const QString& settingsPath, QObject* parent);
    ~RyAirHttp() override;

    // Replaces the clock (tests); the default is the system's wall clock.
    void setClock(Clock clock);
    // The drop timers' length; kDropMs unless a test shortens it.
    void setDropInterval(int ms);

    void setSignalClient(RySignalChannel* client);
    // Where what a sender sent waits for the main thread. Whatever must
    // keep its place among a sender's messages is pushed here under the
    // sender (from any thread).
    RySenderTurns* senderTurns() const { return m_turns; }
    // Requests (channel 5) are taken into their sender's turn by the owner
    // of this protocol, who calls onSignalData from there, instead of by
    // the subscription of setSignalClient (true: by the subscription).
    void setDeliversRequests(bool delivers);
    // Who decides commands 6, 8 and 15; without one the question signals
    // (requestDesktop, requestMouse) and the grant flag answer them.
    void setControlDecider(RyControlDecider* decider);
    void setIp(const QString& ip);
    void setPort(int port);
    void setRoomId(const QString& roomId);
    void setUploadUrl(const QString& url);
    void setFilesDir(const QString& dir);
    void setGrantFlag(bool granted);
    // Called while command 8 is dispatched (requestMouse): its answer waits
    // for the decision on the question of ticket (answerMouse).
    void holdMouseAnswer(quint64 ticket);
    // The decision on the question of ticket: the command 8 that waits for
    // it is answered (code 0 when granted, -1003 otherwise).
    void answerMouse(quint64 ticket, bool granted);
    void setDesktopPort(int port);
    void setScreenSize(const QSize& size);
    void setExistsFullScreenPlayer(bool exists);
    void setForScreenCount(int count);
    bool isScreenFull() const;

    QString uuid() const;
    QString name() const;
    QString roomId() const;

    // The first registered sender (ascending user id) recorded with ip.
    QString userIdForIp(const QString& ip) const;
    // The recorded address of a registered sender, else "".
    QString ipForUser(const QString& userId) const;

    // Local port bases: a base b stands for the ports b .. b + 3. Casts and
    // desktop grants share one counter that starts at 10900, grows by 4,
    // wraps back before passing 65532 and skips bases still in use (those
    // of registered senders and the current desktop port).
    int allocatePortBase();
    void setPortBase(const QString& userId, int base);
    int portBase(const QString& userId) const;

    // Ends the desktop grant of userId, if it holds one: its next command 6
    // is refused until a command 15 is granted again. Besides the hub's
    // own closing, the grant ends with the sender's command 7, 1 or 2, its
    // leave notice, and with a mouse grant to any sender.
    void endDesktopGrant(const QString& userId);

    // The receiver's notices 21, 22 and 23 to one sender.
    void sendAirPlayStart(const QString& userId);
    void sendAirPlayStop(const QString& userId);
    void sendScreenMax(const QString& userId);
    // The late answer to command 18.
    void answerMediaStatus(const QString& userId, const QByteArray& status);

    // Enters a message of ours that waits for an answer, stamped now.
    void addPendingRequest(const QString& id, const QString& addressee, Completion completion);
    QStringList pendingRequestIds() const;
    // Whether the check for unanswered messages runs (only while one waits).
    bool isCheckingPending() const;
    // Hands {"code":-1} to every pending entry older than 10,000 ms and
    // drops it; run every 100 ms.
    void expirePendingRequests();
    // Ends the drop timers and the seat timers of senders that left that are
    // due by the clock (or whose timer fired); run by each of those timers
    // when it fires.
    void expireDropTimers();

    // Received files removed from disk (absolute paths under the received-
    // files folder): their entries leave their senders' list files.
    void dropReceivedFiles(const QStringList& paths);
    // Returns once every list file entry recorded so far is on disk.
    void flushReceivedLists();
    // How many times list files have been written so far.
    int listFileWrites() const;

    // The answer to command 17 is read right after airOpenDocument
    // returns: whoever serves it says so here when the line of documents
    // to open was full and the request was not taken.
    void setOpenDocumentBusy(bool busy);

signals:
    void userConnectedChanged(QString userId, QString nickName, bool connected);
    // userId's seat is free: it left the sender table (command 2, or the
    // end of its grace). Raised after the tables forgot it.
    void seatFreed(QString userId);
    // userId sent command 1 again while the room counted it connected: its
    // old session ends (raised before the connected event of the new one).
    void sessionRenewed(QString userId);
    void userConnect(QString userId, QString ip);
    void requestAir(QString userId);
    void startAir(QString userId, QString nickName, QString ip, int port, int localPort, int deviceType, int width,
                  int height);
    void stopAir(QString userId);
    void startDesktop(QString userId, QString nickName, QString ip, int port, int localPort);
    void stopDesktop(QString userId);
    void requestMouse(QString userId);
    void stopMouse(QString userId);
    void startUploadFiles();
    void airPixmap(QString userId, QString nickName, QVariantList info);
    void airVideo(QString userId, QString nickName, QString videoPath, bool isVideo);
    void airRotationAngle(QString userId, int angle);
    void requestDesktop(QString userId);
    void airDocuments(QString userId, QString nickName, QVariantList info);
    void airOpenDocument(QString userId, QString nickName, QString file);
    void mediaStatus(QString userId, QString path);

public:
    // The channels onSignalData serves: requests, replies and keep-alives.
    static bool servesChannel(int channel);

public slots:
    void onSignalData(int channel, QByteArray data, QString senderId);
    void onUserLeaveRoom(QString userId, bool isDisconnect);

private:
    struct Request;
    struct GraceTimer {
        QTimer* timer = nullptr;
        qint64 deadline = 0;
    };
    struct Pending {
        Completion completion;
        qint64 sentAt = 0;
        QString addressee;
    };

    void readIdentity(const QString& settingsPath);
    qint64 nowMs() const;
    qint64 nowSeconds() const;
    int send(const QString& toUserId, int channel, const QByteArray& data);

    // The command table (RyAirHttpCommands.cpp).
    QJsonObject dispatchRequest(const QByteArray& request, const QString& senderId);
    bool runCommand(const Request& r, QJsonObject& reply, QJsonObject& replyData);
    bool runSessionCommand(const Request& r, QJsonObject& reply, QJsonObject& replyData);
    bool runWallCommand(const Request& r, QJsonObject& reply, QJsonObject& replyData);
    bool runDesktopCommand(const Request& r, QJsonObject& reply, QJsonObject& replyData);
    bool runFileCommand(const Request& r, QJsonObject& reply);
    QByteArray buildMessage(int type, const QString& id, const QJsonObject& data) const;
    void sendNotice(int type, const QString& userId, const char* failureText);

    // Sender sessions (RyAirHttpSessions.cpp).
    bool isConnected(const QString& userId) const;
    // userConnectedChanged, noting whom the room counts connected.
    void announce(const QString& userId, const QString& nickName, bool connected);
    void connectSender(const QString& userId, const QString& nickName, const QString& ip);
    void disconnectSender(const QString& userId, const QString& nickName);
    void recordKeepAlive(const QString& userId);
    void answerKeepAlive(const QByteArray& data, const QString& senderId);
    bool cancelDropTimer(const QString& userId);
    void startDropTimer(const QString& userId);
    // A sender that left (closed or logged out, not dropped) keeps its seat
    // for the same grace; then it leaves the tables.
    void startSeatTimer(const QString& userId);
    bool cancelSeatTimer(const QString& userId);
    void startGraceTimer(GraceTimer& grace);
    // Stops and removes userId's timer of timers; false when it had none.
    static bool cancelGraceTimer(QMap<QString, GraceTimer>& timers, const QString& userId);
    static void deleteGraceTimer(QTimer* timer);
    // Takes userId out of the sender table; seatFreed when it was there.
    void removeSender(const QString& userId);
    void completePending(const QByteArray& data, const QString& senderId);
    bool portBaseInUse(int base) const;

    // The received list files (RyAirHttpLists.cpp).
    QString senderFolder(const QString& userId) const;
    // False, and nothing recorded, when the sender's list is full.
    bool saveReceivedList(const QString& filePath, QJsonArray& entries, const QString& userId);

    Clock m_clock;
    int m_dropMs = kDropMs;
    QPointer<RySignalChannel> m_client;
    RySenderTurns* m_turns = nullptr;  // a child
    bool m_deliversRequests = true;
    RyControlDecider* m_decider = nullptr;

    QString m_uuid;
    QString m_name;
    QString m_ip;
    int m_port = 1979;
    QString m_roomId;
    QString m_uploadUrl;
    QString m_filesDir;
    bool m_grantFlag = true;
    // Answers to commands 8 that wait for their decision, by ticket.
    struct HeldAnswer {
        QString userId;
        QJsonObject reply;
    };
    quint64 m_holdMouseTicket = 0;
    std::map<quint64, HeldAnswer> m_heldMouseAnswers;
    int m_desktopPort = 0;
    QSize m_screenSize;
    bool m_fullScreen = false;
    int m_screenCount = 0;
    QString m_currentRequestId;
    // The sender that the last granted command 15 named, and the port it got.
    QString m_desktopUser;
    int m_grantedDesktopPort = 0;

    QMap<QString, qint64> m_keepAlive;
    QMap<QString, QString> m_nickNames;
    // Senders whose last userConnectedChanged said connected.
    QSet<QString> m_announced;
    QMap<QString, QString> m_addresses;
    QMap<QString, int> m_portBases;
    QMap<QString, GraceTimer> m_dropTimers;
    QMap<QString, GraceTimer> m_seatTimers;
    int m_nextPortBase = kFirstPortBase;

    QMap<QString, Pending> m_pending;
    QTimer* m_pendingTimer = nullptr;

    // Destroyed with RyAirHttp, which writes what still waits.
    std::unique_ptr<RyListFileWriter> m_lists;

    bool m_openDocumentBusy = false;
};
