#include "RyLoginRetry.h"

#include <QDebug>
#include <QTimer>

#include <algorithm>

namespace {

class QtRetryTimer : public RyLoginRetry::Timer {
public:
    QtRetryTimer()
    {
        m_timer.setSingleShot(true);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (m_fire)
                m_fire();
        });
    }
    void start(int ms, std::function<void()> fire) override
    {
        m_fire = std::move(fire);
        m_timer.start(ms);
    }
    void stop() override { m_timer.stop(); }
    bool isActive() const override { return m_timer.isActive(); }

private:
    QTimer m_timer;
    std::function<void()> m_fire;
};

}  // namespace

RyLoginRetry::RyLoginRetry(Actions actions, std::unique_ptr<Timer> timer, QObject* parent)
    : QObject(parent), m_actions(std::move(actions)), m_timer(timer ? std::move(timer) : std::make_unique<QtRetryTimer>())
{
}

RyLoginRetry::~RyLoginRetry()
{
    m_timer->stop();
}

int RyLoginRetry::delayAfter(int failures)
{
    int delay = kFirstDelayMs;
    for (int i = 1; i < failures && delay < kMaxDelayMs; ++i)
        delay *= 2;
    return std::min(delay, kMaxDelayMs);
}

bool RyLoginRetry::isConnectError(const QString& error)
{
    // The client library's texts for a server that was not reached or did
    // not answer, and for a client that could not be started.
    static const char* const kTexts[] = {"Signalling Connect Failed!", "Login Res Wait Timeout!",
                                         "Net Is Disconnect!", "Tessel Start Failed!"};
    for (const char* t : kTexts)
        if (error == QLatin1String(t))
            return true;
    return false;
}

void RyLoginRetry::begin()
{
    m_mode = Mode::Trying;
    m_failures = 0;
    m_connectFailures = 0;
    attempt();
}

void RyLoginRetry::attempt()
{
    if (m_mode != Mode::Trying)
        return;
    if (!m_actions.login || !m_actions.login()) {
        // No answer will come: count it as one now.
        failed(true);
    }
}

void RyLoginRetry::onLoginResult(bool ok, const QString& error)
{
    if (ok) {
        m_timer->stop();
        m_mode = Mode::Online;
        m_failures = 0;
        m_connectFailures = 0;
        setOnline(true);
        if (m_replacedInRow > 0) {
            // Held for a whole pause: the next replacement starts a new row.
            m_timer->start(kMaxDelayMs, [this] {
                if (m_mode == Mode::Online)
                    m_replacedInRow = 0;
            });
        }
        return;
    }
    switch (m_mode) {
    case Mode::Trying:
        // One answer per attempt; a stray one while the next waits changes nothing.
        if (!m_timer->isActive())
            failed(isConnectError(error));
        break;
    case Mode::Online:
        // A failed re-login of the client library after a lost connection.
        m_mode = Mode::LibraryRelogin;
        setOnline(false);
        break;
    case Mode::Idle:
    case Mode::LibraryRelogin:
        break;
    }
}

void RyLoginRetry::onReconnectFailed()
{
    if (m_mode == Mode::Trying || m_mode == Mode::Idle)
        return;
    qDebug() << "login retry ==========" << "the client gave up after a lost connection; trying again";
    m_mode = Mode::Trying;
    m_failures = 0;
    m_connectFailures = 0;
    setOnline(false);
    m_timer->start(kFirstDelayMs, [this] { attempt(); });
}

void RyLoginRetry::onLoginReplaced()
{
    if (m_mode == Mode::Idle)
        return;
    ++m_replacedInRow;
    const int delay = delayAfter(m_replacedInRow);
    qDebug() << "login retry ==========" << "another login ended ours; logging in again in" << delay << "ms";
    m_mode = Mode::Trying;
    m_failures = 0;
    m_connectFailures = 0;
    setOnline(false);
    m_timer->start(delay, [this] { attempt(); });
}

void RyLoginRetry::onConnectionLost()
{
    // Only a connection that was logged in: the attempts see their own
    // failures in their answers.
    if (m_mode != Mode::Online)
        return;
    qDebug() << "login retry ==========" << "the connection to the server was lost; the client logs in again";
    m_mode = Mode::LibraryRelogin;
    setOnline(false);
}

void RyLoginRetry::failed(bool connectError)
{
    ++m_failures;
    m_connectFailures = connectError ? m_connectFailures + 1 : 0;
    setOnline(false);
    if (m_connectFailures >= kConnectFailuresBeforeStart && m_actions.ownServerRuns && !m_actions.ownServerRuns()) {
        qDebug() << "login retry ==========" << "no server of our own runs; starting it";
        if (m_actions.startServer)
            m_actions.startServer();
        m_connectFailures = 0;
    }
    const int delay = delayAfter(m_failures);
    qDebug() << "login retry ==========" << "attempt" << m_failures << "failed; next in" << delay << "ms";
    m_timer->start(delay, [this] { attempt(); });
}

void RyLoginRetry::setOnline(bool online)
{
    if (m_online == online)
        return;
    m_online = online;
    m_wasOnline = m_wasOnline || online;
    qDebug() << "signalling ==========" << (online ? "online" : "offline");
    emit onlineChanged(online);
}
