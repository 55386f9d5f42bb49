#pragma once
// What senders sent, served on the main thread in turns: one entry of each
// waiting sender in a round, each sender's own entries in the order they
// came. A sender with hundreds of requests queued delays another's
// keep-alive by one request, not by all of them.
//
// Entries are pushed from any thread (the signalling library's, mostly)
// and run on the thread this object lives on. A pass runs for at most a
// slice of time and then lets the thread's other events go first, so a
// flood never holds up painting or timers for long.
//
// Whatever must keep its place among a sender's messages (the protocol's
// delivery, the hub's steps before and after it, a leave) goes through the
// same object under the same sender: that order is kept here and nowhere
// else.
#include <QObject>
#include <QString>

#include <deque>
#include <functional>
#include <mutex>
#include <unordered_map>

class RySenderTurns : public QObject {
    Q_OBJECT
public:
    using Entry = std::function<void()>;

    explicit RySenderTurns(QObject* parent = nullptr);
    ~RySenderTurns() override;

    // Any thread: entry runs on this object's thread after everything
    // pushed under sender before it.
    void push(const QString& sender, Entry entry);

    // Entries waiting, of all senders.
    size_t waiting() const;
    // How long one pass may run before the thread's other events go first
    // (a pass serves one entry at least).
    void setSliceMs(int ms);

private:
    void serve();
    void postLocked();

    struct Queue {
        std::deque<Entry> entries;
    };
    mutable std::mutex m_mutex;
    std::unordered_map<QString, Queue> m_queues;
    std::deque<QString> m_turns;  // senders with entries, whose turn is next first
    size_t m_waiting = 0;
    bool m_posted = false;
    int m_sliceMs = 5;
};
