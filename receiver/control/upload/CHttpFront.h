#pragma once
// The upload server's front: it owns the listening socket, reads every
// request head itself and hands only complete heads to the workers, so
// that slow or idle connections never hold a worker.
//
// - A new connection must bring its whole request head within
//   headDeadlineMs, however slowly the bytes come; a kept-alive one may
//   idle keepAliveMs and then has headDeadlineMs from its first byte. A
//   head that is late, larger than maxHeadBytes or cut off closes the
//   connection unanswered.
// - Connections are counted per address: a connected sender's address
//   holds at most perSenderConnections, any other address (a stranger)
//   perStrangerConnections, all strangers together strangerConnections,
//   and everyone but this machine maxConnections. A new connection must
//   fit every bound that applies to it. At a bound, a connection that has
//   waited at least staleHeadMs for its head and counts toward every bound
//   reached (the longest waiting of them) is closed to make room; a
//   stranger never makes room at a sender's cost, and a sender first at a
//   stranger's. Without such a one the new connection is closed unread.
//   A sender's own quick requests thus get in past its slow ones. This
//   machine's addresses are never refused.
// - Who is at an address is asked again whenever that may have changed
//   (reclassify): a sender that left counts as a stranger from then on,
//   and what it holds beyond a stranger's bounds is closed. The loop
//   reads every waiting head, so only the loop closes a connection that
//   waits for its head: whichever thread decides that one goes takes it
//   out of the count and wakes the loop, and the loop closes it.
// - Which complete head is served next is CServeQueue's decision; a head
//   that waits longer than queueDeadlineMs for a worker is closed
//   unanswered. Workers are started as the queue lets requests run, so
//   this machine's requests always find one; a worker that finds nothing
//   to do while more than `workers` of them live ends.
// - After a request the connection comes back here for its next head, is
//   closed, or (when the handler left a body unread) is shut down for
//   writing and its remaining input read and dropped for at most
//   drainMs, so that the peer reads the answer before the close.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CServeQueue.h"

class CHttpFront {
public:
    struct Limits {
        int headDeadlineMs = 5000;
        int keepAliveMs = 5000;
        std::size_t maxHeadBytes = 64 * 1024;
        int perSenderConnections = 64;
        int perStrangerConnections = 8;
        int strangerConnections = 64;
        int maxConnections = 512;
        int workers = 32;  // runs shared by all but this machine (see CServeQueue)
        int keptForSenders = 16;  // runs beyond those for senders' addresses with nothing running
        int perAddressRunning = 8;
        int strangersRunning = 2;
        int queueDeadlineMs = 15000;
        int drainMs = 2000;
        int staleHeadMs = 500;
    };

    struct Connection {
        int fd = -1;
        std::string remoteIp;
        int remotePort = -1;
        std::string localIp;
        int localPort = -1;
        std::string buffered;  // read but not yet served: the head first
        int served = 0;        // requests served on this connection so far
    };

    enum class After { KeepAlive, Close, Drain };
    // Serves the request whose head is in connection.buffered, on a
    // worker; leaves in buffered what it read beyond the request.
    using Serve = std::function<After(Connection& connection)>;
    // Who is at an address (the text form of the peer's IP); any thread.
    using Classify = std::function<PeerClass(const std::string& address)>;

    CHttpFront(Limits limits, Classify classify, Serve serve);
    ~CHttpFront();
    CHttpFront(const CHttpFront&) = delete;
    CHttpFront& operator=(const CHttpFront&) = delete;

    // Binds and listens; false when the address cannot be bound.
    bool bind(const std::string& host, int port);
    // Accepts and reads heads until stop(); on the calling thread. Running
    // requests are cut off (their sockets shut down) and waited for.
    void run();
    // Any thread, before or during run().
    void stop();
    bool isListening() const { return m_listening; }

    // Asks again who is at every held connection's address; any thread.
    void reclassify();

    // Held connections of every kind, for tests and figures.
    int connections() const;
    // Held connections from one address.
    int connectionsFrom(const std::string& address) const;
    // Worker threads alive, busy or not.
    int workers() const;

private:
    struct Held;
    using Clock = std::chrono::steady_clock;

    void acceptAll();
    void readHead(Held& h);
    void headComplete(std::uint64_t id);
    void closeLocked(std::uint64_t id);
    void retireLocked(std::uint64_t id);
    void closeRetired();
    void joinEnded();
    bool admitLocked(const Held& h);
    bool evictHeadLocked(const std::function<bool(const Held&)>& among, int staleMs);
    int capOf(PeerClass peer) const;
    int heldAtLocked(const std::string& address) const;
    void countLocked(const Held& h, int by);
    void dispatchLocked();
    void closeOverdueLocked(Clock::time_point now);
    void takeReturned();
    void workerLoop(std::list<std::thread>::iterator self);
    void wake();

    Limits m_limits;
    Classify m_classify;
    Serve m_serve;
    int m_listenFd = -1;
    int m_wakeFd = -1;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_listening{false};
    Clock::time_point m_acceptPausedUntil{};

    mutable std::mutex m_mutex;  // guards everything below
    std::condition_variable m_work;
    std::uint64_t m_nextId = 0;
    std::map<std::uint64_t, std::shared_ptr<Held>> m_held;  // every open connection
    std::map<std::string, int> m_perAddress;
    int m_strangers = 0;
    int m_others = 0;  // all but this machine's
    CServeQueue m_queue;
    std::vector<std::uint64_t> m_returned;  // back from a worker: read the next head, or drain
    std::deque<CServeQueue::Ticket> m_ready;  // taken from the queue, for the next free worker
    // Waiting heads that are to go, for the loop to close.
    std::vector<std::shared_ptr<Held>> m_retired;
    std::list<std::thread> m_workers;
    std::vector<std::thread> m_ended;  // workers that ended, to be joined
    std::size_t m_available = 0;  // workers that will take a ready request without being started
};
