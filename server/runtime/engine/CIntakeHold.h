#pragma once
// Holding back the connections that feed a full work queue, rather than the
// network thread that reads them. A thread that reads connections one by
// one (MarkHolding) keeps serving the others meanwhile: a new login, a
// keepalive, the answers it writes.
//
// A queue that takes a node from such a thread while it is full says so
// (NoteFull); the connection whose data it was sees it right after handing
// its data on (TakeFull), stops reading and is held here until the queue is
// down to where intake may go on (HasRoomForIntake). While anything is
// held, the thread looks at the queues every kPollMs on its own loop, and
// every kClosePollMs at the held sockets, so that a peer's close ends its
// connection's hold; with nothing held no timer is armed.
#include <cstddef>
#include <event2/event.h>
#include <functional>
#include <memory>

// A work queue fed by network threads. Both calls are cheap, lock-free and
// may come from any thread.
class CIntakeQueue {
public:
    virtual ~CIntakeQueue() = default;
    // True while the queue takes no more intake.
    virtual bool IsFullForIntake() const = 0;
    // True once held intake may go on.
    virtual bool HasRoomForIntake() const = 0;
};

class CIntakeHold {
public:
    static constexpr int kPollMs = 1;
    static constexpr int kClosePollMs = 100;

    // The calling thread holds back its connections one by one: a full
    // queue does not hold the thread itself back (see CSWMod).
    static void MarkHolding();
    static bool IsHolding();

    // By a queue, on the thread that hands it a node while it is full.
    static void NoteFull(CIntakeQueue* queue);
    // The full queue noted on this thread since the last call, or nullptr;
    // clears it.
    static CIntakeQueue* TakeFull();

    // Loop thread (base is its loop): resume runs on this thread once queue
    // has room, unless owner has gone by then. queue must outlive the loop.
    // With a socket (fd >= 0), closed runs instead, as soon as its peer is
    // seen to have closed or reset it.
    static void Hold(event_base* base, CIntakeQueue* queue, std::weak_ptr<void> owner,
                     std::function<void()> resume, int fd = -1, std::function<void()> closed = {});
    // Loop thread, before its base is freed: drops what is held and the
    // poll timer.
    static void ReleaseThread();
    // What this thread holds.
    static size_t HeldCount();
    // True while this thread's poll timer is armed.
    static bool PollArmed();
};
