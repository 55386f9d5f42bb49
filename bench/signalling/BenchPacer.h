#pragma once
// What every worker thread of a load generator does alike: take a place in
// the connect window, count its ready clients, pick the next ready sender
// in turn, and keep the pace of its share of the send rate.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

// One handshake slot of the window all threads share; false when none is free.
bool BenchTakeConnectToken(std::atomic<int>& tokens);
// Gives a held slot back (holds becomes false); nothing when none is held.
void BenchReturnConnectToken(std::atomic<int>& tokens, bool& holds);

template <class Client, class IsReady>
int BenchCountReady(const std::vector<Client*>& clients, IsReady ready)
{
    int n = 0;
    for (const Client* c : clients)
        if (ready(*c))
            ++n;
    return n;
}

// The next ready client after the last one picked, round the list; null
// when none is ready.
template <class Client, class IsReady>
Client* BenchNextReady(const std::vector<Client*>& clients, size_t& next, IsReady ready)
{
    for (size_t tries = 0; tries < clients.size(); ++tries) {
        Client* c = clients[next];
        next = (next + 1) % clients.size();
        if (ready(*c))
            return c;
    }
    return nullptr;
}

// The sends a worker owes at its rate since the send phase began. More than
// 50 ms behind, the generator cannot keep up: the excess is skipped rather
// than sent as a burst, and reported.
class BenchPacer {
public:
    // A new phase: nothing sent in it yet.
    void Restart() { m_sent = 0; }
    // How many are due now (0 outside [startNs, endNs) or without a rate);
    // skipped grows by those given up.
    uint64_t Owed(int64_t nowNs, int64_t startNs, int64_t endNs, double rate, std::atomic<uint64_t>& skipped);
    // One of them went out.
    void Sent() { ++m_sent; }

private:
    uint64_t m_sent = 0;
};
