#include "user/CRelayFeeders.h"

#include <algorithm>
#include <vector>

#include "engine/CRelayFlow.h"
#include "net/CNetConn.h"

void CRelayFeeders::Roll(Feeder& f, int64_t nowMs)
{
    const int64_t gone = (nowMs - f.WindowStart) / kWindowMs;
    if (gone <= 0)
        return;
    for (int k = kLightWindows - 1; k >= 0; --k)
        f.Windows[k] = k >= gone ? f.Windows[k - gone] : 0;
    f.WindowStart += gone * kWindowMs;
}

bool CRelayFeeders::Light(const Feeder& f)
{
    const int64_t windows = std::clamp<int64_t>((f.WindowStart - f.Since) / kWindowMs + 1, 1, kLightWindows);
    return Recent(f) <= kLightRateBytes * windows;
}

int64_t CRelayFeeders::Recent(const Feeder& f)
{
    int64_t sum = 0;
    for (int64_t w : f.Windows)
        sum += w;
    return sum;
}

CRelayFeeders::Note CRelayFeeders::Count(const std::shared_ptr<CNetConn>& from, int64_t bytes, int64_t nowMs)
{
    Note note;
    if (!from)
        return note;
    std::lock_guard<std::mutex> lock(m_mtx);
    if (nowMs - m_lastPrune >= kWindowMs || m_feeders.size() >= kMaxFeeders)
        PruneLocked(nowMs);
    Feeder& f = m_feeders[from->GetConnId()];
    if (f.Conn.lock() != from) {
        f = Feeder();
        f.Conn = from;
        f.Since = nowMs;
        f.WindowStart = nowMs;
    }
    Roll(f, nowMs);
    f.Windows[0] += bytes;
    note.Rate = Rate(f);
    note.Light = Light(f);
    // Those idle for kLightWindows windows go at the next prune.
    note.Feeders = m_feeders.size();
    return note;
}

int64_t CRelayFeeders::Share(size_t feeders)
{
    const int64_t share = kRoomBytes / static_cast<int64_t>(std::max<size_t>(1, feeders));
    return std::clamp(share, kMinShareBytes, kMaxShareBytes);
}

bool CRelayFeeders::IsLight(CNetConn& from, int64_t nowMs)
{
    std::lock_guard<std::mutex> lock(m_mtx);
    auto it = m_feeders.find(from.GetConnId());
    if (it == m_feeders.end())
        return true;
    Roll(it->second, nowMs);
    return Light(it->second);
}

std::shared_ptr<CNetConn> CRelayFeeders::Largest(int64_t nowMs)
{
    std::lock_guard<std::mutex> lock(m_mtx);
    std::shared_ptr<CNetConn> best;
    int64_t most = 0;
    for (auto& kv : m_feeders) {
        Feeder& f = kv.second;
        Roll(f, nowMs);
        const int64_t recent = f.Windows[0] + f.Windows[1];
        if (Light(f) || recent <= most)
            continue;
        std::shared_ptr<CNetConn> conn = f.Conn.lock();
        if (!conn)
            continue;
        auto* flow = dynamic_cast<CRelayFlow*>(conn.get());
        if (flow && flow->RelayEnding())
            continue;
        best = std::move(conn);
        most = recent;
    }
    return best;
}

size_t CRelayFeeders::RelayCap(size_t limit, bool light)
{
    const size_t reserve = kServerRoomBytes + (light ? 0 : kLightRoomBytes);
    return limit > reserve ? limit - reserve : limit / 2;
}

size_t CRelayFeeders::Size()
{
    std::lock_guard<std::mutex> lock(m_mtx);
    return m_feeders.size();
}

bool CRelayFeeders::NoteDrop(int64_t nowMs)
{
    std::lock_guard<std::mutex> lock(m_mtx);
    if (nowMs - m_lastDropNote < kWindowMs)
        return false;
    m_lastDropNote = nowMs;
    return true;
}

void CRelayFeeders::PruneLocked(int64_t nowMs)
{
    m_lastPrune = nowMs;
    for (auto it = m_feeders.begin(); it != m_feeders.end();) {
        Roll(it->second, nowMs);
        if (Recent(it->second) == 0 || it->second.Conn.expired())
            it = m_feeders.erase(it);
        else
            ++it;
    }
    if (m_feeders.size() < kMaxFeeders)
        return;
    // Every one busy: the quietest half goes.
    std::vector<std::pair<int64_t, uint64_t>> byRate;
    byRate.reserve(m_feeders.size());
    for (const auto& kv : m_feeders)
        byRate.emplace_back(Rate(kv.second), kv.first);
    std::nth_element(byRate.begin(), byRate.begin() + byRate.size() / 2, byRate.end());
    for (size_t k = 0; k < byRate.size() / 2; ++k)
        m_feeders.erase(byRate[k].second);
}
