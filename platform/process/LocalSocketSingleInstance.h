#pragma once
// SingleInstance over QLocalServer/QLocalSocket. The socket lives in the
// user's runtime folder (XDG_RUNTIME_DIR, else the temporary folder with
// the user id in its name) under a name made from the id, so that two
// users or two program files do not meet. A lock file around the check
// keeps two instances that start at the same moment from both winning,
// and lets a socket left behind by a crashed instance be replaced.
//
// A message travels as 4 bytes of big-endian length and that many bytes
// of UTF-8; the running instance answers with one byte once it has read it.
#include <QString>

#include "SingleInstance.h"

class QLocalServer;

namespace platform {

class LocalSocketSingleInstance : public SingleInstance {
    Q_OBJECT
public:
    // folder: where the socket and its lock file go ("" for the user's
    // runtime folder).
    explicit LocalSocketSingleInstance(const QString& id, const QString& folder = QString(),
                                       QObject* parent = nullptr);
    ~LocalSocketSingleInstance() override;

    bool isRunning() override;
    bool sendMessage(const QString& message, int timeoutMs) override;
    QString id() const override { return m_id; }

    // Full path of the socket.
    QString socketPath() const { return m_socketPath; }
    // Whether this instance listens (it is the one that runs).
    bool isListening() const;

    static constexpr int kMaxMessageBytes = 64 * 1024;

private:
    bool peerAnswers(int timeoutMs) const;
    void onNewConnection();

    QString m_id;
    QString m_socketPath;
    QLocalServer* m_server = nullptr;
};

}  // namespace platform
