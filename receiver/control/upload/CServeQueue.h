#pragma once
// Which waiting request of the upload server a free worker serves next.
//
// This queue owns that order, and it is decided in take(), where requests
// are served, not in push():
// - Requests from this machine and from connected senders come first.
//   Among them the one whose address has the fewest requests running goes
//   first, and of those the one whose head was complete first: an address
//   that holds many slow requests never keeps another address waiting.
// - This machine's requests always run at once (the receiver's own player
//   must never wait on a sender); its owner keeps a worker for each.
// - One address has at most perAddress requests running at once; its
//   further requests wait.
// - All but this machine's requests share `shared` runs at once. Past
//   that a connected sender's address with nothing running may still
//   start one, up to `kept` more runs: while others hold the shared runs a
//   sender's upload still starts at once, and however many senders there
//   are, all but this machine run at most shared + kept requests.
// - Requests from any other address (strangers) run only when no request
//   from this machine or a connected sender can run, and at most strangers
//   of them at once in total.
//
// Not thread-safe: its owner holds a lock around it.
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>

enum class PeerClass { Own, Sender, Stranger };

class CServeQueue {
public:
    struct Limits {
        int perAddress = 8;
        int strangers = 2;
        int shared = 32;
        int kept = 16;
    };
    struct Ticket {
        std::uint64_t id = 0;
        std::string address;
        PeerClass peer = PeerClass::Stranger;
    };

    CServeQueue();
    explicit CServeQueue(Limits limits) : m_limits(limits) {}

    void push(Ticket ticket);
    // The next request that may run now, counted as running until
    // finished(); nothing when every waiting one must wait on.
    std::optional<Ticket> take();
    void finished(const Ticket& ticket);
    // Drops a waiting request (its connection went away).
    bool remove(std::uint64_t id);

    std::size_t waiting() const { return m_trusted.size() + m_strangers.size(); }
    int running() const { return m_running; }

private:
    int runningAt(const std::string& address) const;
    bool mayRun(const Ticket& t) const;
    Ticket start(std::deque<Ticket>& from, std::deque<Ticket>::iterator it);

    Limits m_limits;
    std::deque<Ticket> m_trusted;
    std::deque<Ticket> m_strangers;
    std::map<std::string, int> m_runningAt;
    int m_runningStrangers = 0;
    int m_runningOthers = 0;  // all but this machine's
    int m_running = 0;
};
