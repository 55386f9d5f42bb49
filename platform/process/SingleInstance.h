#pragma once
// One running instance per program and user: the first instance listens
// under a name, a later one finds it there, hands it a text message and
// ends. The Linux implementation is LocalSocketSingleInstance (a local
// socket in the user's runtime folder).
#include <QObject>
#include <QString>

#include <memory>

namespace platform {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~SingleInstance() override = default;

    // Whether another instance of the same id runs. When none does, this
    // instance becomes the one that runs and starts taking messages.
    virtual bool isRunning() = 0;
    // Hands message to the instance that runs; true when it confirmed it
    // within timeoutMs.
    virtual bool sendMessage(const QString& message, int timeoutMs) = 0;
    virtual QString id() const = 0;

    // The implementation for this system.
    static std::unique_ptr<SingleInstance> create(const QString& id, QObject* parent = nullptr);

signals:
    // A message another instance sent (main thread).
    void messageReceived(QString message);
};

}  // namespace platform
