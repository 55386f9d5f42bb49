#pragma once
// Launcher of the receiver's own signalling server: the program "Signalling"
// in the receiver's program folder, run with "-c configure.xml" and that
// folder as working directory, detached so that it outlives a receiver that
// ends abnormally. At the receiver's orderly exit only instances of that
// very program file run by the same user are ended: another user's server,
// or a program of the same name from elsewhere, is left alone. The stop
// waits (a bounded time) until those are gone, so that a receiver started
// right afterwards never finds the dying one.
//
// Before the server starts, the receiver's id and secret are put into the
// owner login file that configure.xml names (RyOwnerLogin), so that the
// server lets only the receiver log in under the receiver's id. When that
// file had to be written anew while a server of our own was running, that
// server does not know the new secret and is started again.
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

#include "RyOwnerLogin.h"

namespace platform {
class ProcessTable;
struct ProcessInfo;
}

class RySignalServer : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kProgramName = "Signalling";
    static constexpr const char* kConfigName = "configure.xml";
    // How long stop() waits for the servers it told to end.
    static constexpr int kStopWaitMs = 3000;
    static constexpr int kStopPollMs = 20;
    // How long after a start, and how often, the launcher looks whether
    // that run has ended over a listener it could not have.
    static constexpr int kEndWatchMs = 15000;
    static constexpr int kEndWatchPollMs = 250;

    // The time the stop waits by: a monotonic clock in ms and a pause.
    struct WaitClock {
        std::function<qint64()> now;
        std::function<void(int ms)> pause;
    };

    // The program folder is the application's folder; the system's process
    // table.
    explicit RySignalServer(QObject* parent = nullptr);
    // A given program folder and process table (tests).
    RySignalServer(const QString& programFolder, std::unique_ptr<platform::ProcessTable> table,
                   QObject* parent = nullptr);
    ~RySignalServer() override;

    // Program folder + "/Signalling".
    QString programPath() const;

    // Whether a process named "Signalling" other than this one runs (any
    // folder, any user: such a server may already hold the signalling
    // port). A failed snapshot counts as none.
    bool isRunning();

    // Starts the server detached, with the owner login file made sure of
    // first when an owner was prepared; the outcome is not reported (a
    // missing program shows as a failed login later).
    void start();

    // start() when isRunning() finds none, or stop() and start() when the
    // owner login file was written anew while a server of our own runs;
    // whether it started one.
    bool startUnlessRunning();

    // The owner login file named by configure.xml in the program folder
    // (key OwnerLoginFile, read by the server's own reader, CConfigFile;
    // relative to the program folder, the server's working directory);
    // empty when it names none.
    QString ownerLoginFile() const;
    // Makes sure that file holds userId and a secret of ours.
    RyOwnerLogin::Outcome prepareOwnerLogin(const QString& userId);
    // The token to log in with: the prepared id's token while a server of
    // our own runs, else empty (a server that is not ours is given
    // nothing it could show ours).
    QString ownerToken();

    // Whether a process of this very program file and user (other than
    // this one) runs: our own server, not merely one of the same name.
    bool isOwnRunning();

    // Asks every process that runs this program file (same path, same
    // user), other than this one, to end, then waits until they are gone,
    // at most kStopWaitMs. Returns how many were told.
    int stop();

    // Why the last run of our own server ended, as that run's log tells
    // (the log file the server writes in its program folder): the listener
    // it could not have, with the port configure.xml gives it. None when
    // the run did not end over a listener, or left no log since sinceMs
    // (ms since the epoch).
    struct RunEnd {
        enum class Listener { None, Tcp, Kcp, WebSocket, SecureWebSocket };
        Listener listener = Listener::None;
        int port = 0;
        QString transport() const;   // "TCP" or "UDP"; empty for None
    };
    RunEnd lastRunEnd(qint64 sinceMs) const;
    // What the last run started by this launcher ended over, as found once
    // that run was seen gone soon after its start, or when the server was
    // started again; None while none is known.
    RunEnd takenListener() const { return m_taken; }
    // Forgets it (the receiver has logged in since).
    void forgetTakenListener();
    // The server's newest log file in LogPath of configure.xml (relative
    // to the program folder); empty when there is none.
    QString logFile() const;

    // Tests: the clock of the wait in stop().
    void setWaitClock(WaitClock clock) { m_clock = std::move(clock); }

signals:
    // takenListener() changed.
    void takenListenerChanged();

private:
    void setTaken(const RunEnd& end);
    // One look of the watch over the run started last.
    void watchEnd();
    // Processes of our own program file and user, this one left out.
    std::vector<long> ownPids();
    bool waitGone(const std::vector<long>& pids);

    QString m_folder;
    std::unique_ptr<platform::ProcessTable> m_table;
    WaitClock m_clock;
    RyOwnerLogin m_owner;
    QString m_ownerUserId;  // the id prepared, empty before
    bool m_ownerRewritten = false;  // a running server of ours may not know the secret
    qint64 m_lastStartMs = -1;      // when start() last launched the server, -1 before
    RunEnd m_taken;
    QTimer* m_endWatch = nullptr;
    QElapsedTimer m_sinceStart;     // of the run the watch looks at
};
