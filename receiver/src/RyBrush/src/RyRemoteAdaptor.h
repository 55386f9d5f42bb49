#pragma once
#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QUuid>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace ryboard {
class OneAction;
}

// The outgoing side of the whiteboard: changes of the local board become
// actions, and a worker thread sends whatever gathered since its last pass
// as one serialised Actions batch, at most one pass every 16 ms. When a pass
// finds nothing new the worker sleeps until the next change arrives, which
// then leaves at once.
class RyRemoteAdaptor : public QObject {
    Q_OBJECT
public:
    // Waits until the next pass is due; the default sleeps 16 ms.
    using Pacer = std::function<void()>;

    explicit RyRemoteAdaptor(QObject* parent = nullptr);
    RyRemoteAdaptor(Pacer pacer, QObject* parent = nullptr);
    // Stops the worker after its current pass; queued actions are dropped.
    ~RyRemoteAdaptor() override;

    // Queues one change of the local board (main thread).
    void addAction(QUuid uuid, int actiontype, QJsonObject json);

    // Identity of this board in every batch: a random UUID without braces.
    QString senderId() const { return m_senderId; }

    // Size of the local board, written into every action so that the
    // receiving side can scale it (main thread).
    void setBoardSize(int width, int height);
    int boardWidth() const { return m_boardWidth; }
    int boardHeight() const { return m_boardHeight; }

    // Actions queued and not yet taken by a pass.
    int queuedActions() const;

signals:
    // One batch, emitted on the worker thread.
    void sendData(QByteArray data);

private:
    void run();

    Pacer m_pacer;
    mutable std::mutex m_queueLock;
    std::condition_variable m_queued;  // an action was queued, or the worker is to stop
    std::atomic<bool> m_running{false};
    std::list<std::unique_ptr<ryboard::OneAction>> m_queue;
    QString m_senderId;
    int m_boardWidth = 0;
    int m_boardHeight = 0;
    std::thread m_worker;
};
