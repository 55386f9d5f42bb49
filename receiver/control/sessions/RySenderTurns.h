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
// delivery, the hub's steps before and after it, a join, a leave) goes
// through the same object under the same sender: that order is kept here
// and nowhere else.
//
// Bounds: what waits is bounded in entries and in bytes, per sender and in
// all. A push past a bound is refused (push returns false and the entry is
// not kept) and logged once per run of refusals. When the bound of all is
// reached, a sender that holds only a small share still gets in, up to a
// quarter above it: the many senders that flood fill the bound, not the
// one that asks now and then. Keep-alives, joins and
// leaves (Class::Vital) that find the common bound full still pass within
// a small reserve of their own, so a sender that floods is still known to
// be there, and its leave still ends its session.
//
// A sender's turn can be held (hold) while something it asked is decided
// elsewhere: its entries then wait, in their order, until release.
#include <QObject>
#include <QString>

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <unordered_map>

class RySenderTurns : public QObject {
    Q_OBJECT
public:
    using Entry = std::function<void()>;

    enum class Class {
        Common,  // requests, drawing, media controls and the rest
        Vital,   // keep-alives, joins, leaves: a reserve of their own past the common bound
    };

    struct Bounds {
        size_t entriesPerSender = 2048;
        size_t bytesPerSender = 1024 * 1024;
        size_t entries = 16384;
        size_t bytes = 8 * 1024 * 1024;
        // A sender holding less than this still gets in past the bound of
        // all (up to a quarter above it).
        size_t smallEntries = 64;
        size_t smallBytes = 64 * 1024;
        // The reserve of vital entries, past the common bounds.
        size_t vitalPerSender = 64;
        size_t vitalEntries = 4096;
        size_t vitalBytes = 2 * 1024 * 1024;
        // A vital entry larger than this is common.
        size_t vitalMaxBytes = 1024;
    };
    // What one entry costs besides its payload (its closure and slot).
    static constexpr size_t kEntryOverhead = 128;

    explicit RySenderTurns(QObject* parent = nullptr);
    ~RySenderTurns() override;

    void setBounds(const Bounds& bounds);
    Bounds bounds() const;

    // Any thread: entry runs on this object's thread after everything
    // pushed under sender before it. bytes: the payload it holds. False,
    // and entry dropped, past a bound.
    bool push(const QString& sender, Entry entry, size_t bytes = 0, Class cls = Class::Common);

    // Holds sender's turn: its entries pushed and waiting are not served
    // until release(sender). Holds nest.
    void hold(const QString& sender);
    void release(const QString& sender);

    // Entries waiting, of all senders, and the bytes they hold.
    size_t waiting() const;
    size_t waitingBytes() const;
    // Entries refused at a bound so far.
    size_t refused() const;
    // How long one pass may run before the thread's other events go first
    // (a pass serves one entry at least).
    void setSliceMs(int ms);

private:
    void serve();
    void postLocked();

    struct Slot {
        Entry entry;
        size_t bytes = 0;
        bool vital = false;  // taken in the vital reserve
    };
    struct Queue {
        std::deque<Slot> entries;
        size_t commonEntries = 0;
        size_t bytes = 0;
        size_t vitalEntries = 0;
        int holds = 0;
        size_t refused = 0;  // of this run of refusals
        bool inTurns = false;
    };
    // Whether a slot of bytes fits; *vital: in the reserve.
    bool fitsLocked(const Queue* q, size_t bytes, Class cls, bool* vital) const;
    void forgetLocked(const QString& sender, Queue& q, const Slot& s);
    void logRefusalLocked(const QString& sender, Queue* q);

    mutable std::mutex m_mutex;
    Bounds m_bounds;
    std::unordered_map<QString, Queue> m_queues;
    std::deque<QString> m_turns;  // senders with entries to serve, whose turn is next first
    size_t m_waiting = 0;
    size_t m_commonEntries = 0;
    size_t m_bytes = 0;
    size_t m_vitalEntries = 0;
    size_t m_vitalBytes = 0;
    size_t m_refused = 0;
    size_t m_refusedUnqueued = 0;  // of senders with nothing waiting (the bound of all full)
    bool m_posted = false;
    int m_sliceMs = 5;
};
