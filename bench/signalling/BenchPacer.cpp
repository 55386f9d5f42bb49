#include "BenchPacer.h"

#include <algorithm>

bool BenchTakeConnectToken(std::atomic<int>& tokens)
{
    int n = tokens.load(std::memory_order_relaxed);
    while (n > 0) {
        if (tokens.compare_exchange_weak(n, n - 1, std::memory_order_relaxed))
            return true;
    }
    return false;
}

void BenchReturnConnectToken(std::atomic<int>& tokens, bool& holds)
{
    if (!holds)
        return;
    holds = false;
    tokens.fetch_add(1, std::memory_order_relaxed);
}

uint64_t BenchPacer::Owed(int64_t nowNs, int64_t startNs, int64_t endNs, double rate, std::atomic<uint64_t>& skipped)
{
    if (rate <= 0 || nowNs < startNs || nowNs >= endNs)
        return 0;
    const uint64_t due = static_cast<uint64_t>(static_cast<double>(nowNs - startNs) * rate / 1e9);
    const uint64_t slack = std::max<uint64_t>(2, static_cast<uint64_t>(rate * 0.05));
    if (due > m_sent + slack) {
        skipped.fetch_add(due - m_sent - slack, std::memory_order_relaxed);
        m_sent = due - slack;
    }
    return due > m_sent ? due - m_sent : 0;
}
