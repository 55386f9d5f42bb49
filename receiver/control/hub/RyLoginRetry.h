#pragma once
// Keeps the receiver logged in to its signalling server. The first login
// (two seconds after start) is not a single shot: while it fails, it is
// sent again after 1 s, 2 s, 4 s and then every 5 s until a login goes
// through. When the attempts keep failing for want of a server (connect
// errors, answers that never come) and no server of the receiver's own
// program file and user runs, the own server is started before the next
// attempt, whatever other program of that name may run. After a lost
// connection the client library logs in again by itself; only when it has
// given up do the attempts start over. When another login under the
// receiver's id ends ours (the library then stops for good), the receiver
// is offline and logs in again after a pause that grows with every such
// end in a row (1 s, 2 s, 4 s, then 5 s), so that two logins that keep
// ending each other do so at most every 5 s; a login that then holds for
// 5 s ends the row.
//
// Whether the receiver is logged in is a state of its own (online), which
// the main window shows: a connection code that no sender can use is not
// offered while it is offline. A lost connection makes it offline at once,
// while the library logs in again; once it has been online, being offline
// is reconnecting.
//
// Main thread only; the timer is a stand-in of the caller's in tests.
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class RyLoginRetry : public QObject {
    Q_OBJECT
public:
    static constexpr int kFirstDelayMs = 1000;
    static constexpr int kMaxDelayMs = 5000;
    // Connect failures in a row after which a missing own server is started.
    static constexpr int kConnectFailuresBeforeStart = 2;

    // Fires its callback once, kFirstDelayMs to kMaxDelayMs after start.
    class Timer {
    public:
        virtual ~Timer() = default;
        virtual void start(int ms, std::function<void()> fire) = 0;
        virtual void stop() = 0;
        virtual bool isActive() const = 0;
    };

    struct Actions {
        // Sends one login; false when nothing will answer it (the client
        // could not be started).
        std::function<bool()> login;
        // Whether a server of the receiver's own program file and user runs.
        std::function<bool()> ownServerRuns;
        // Starts the receiver's own server.
        std::function<void()> startServer;
    };

    // timer: null takes a QTimer.
    explicit RyLoginRetry(Actions actions, std::unique_ptr<Timer> timer = nullptr, QObject* parent = nullptr);
    ~RyLoginRetry() override;

    // The first login, now.
    void begin();
    // Every login answer of the client.
    void onLoginResult(bool ok, const QString& error);
    // The client library gave up logging in again after a lost connection.
    void onReconnectFailed();
    // Another login under our id ended ours.
    void onLoginReplaced();
    // The client lost its connection to the server.
    void onConnectionLost();

    bool online() const { return m_online; }
    // Offline after having been online: logging in to the server again.
    bool reconnecting() const { return !m_online && m_wasOnline; }
    // Failed attempts since the last login that went through.
    int failures() const { return m_failures; }

    // The pause before the next attempt after the n-th failure in a row.
    static int delayAfter(int failures);
    // Whether a login answer says that no server was reached.
    static bool isConnectError(const QString& error);

signals:
    void onlineChanged(bool online);

private:
    enum class Mode { Idle, Trying, Online, LibraryRelogin };

    void attempt();
    void failed(bool connectError);
    void setOnline(bool online);

    Actions m_actions;
    std::unique_ptr<Timer> m_timer;
    Mode m_mode = Mode::Idle;
    bool m_online = false;
    bool m_wasOnline = false;
    int m_failures = 0;
    int m_connectFailures = 0;
    int m_replacedInRow = 0;  // logins ended by another one, without a calm 5 s between
};
