#include "gengine/CSGPlacement.h"

#include <mutex>

#include "node/SWKeyRoute.h"

CSGPlacement::CSGPlacement(uint32_t modCount, uint32_t share) : m_modCount(modCount), m_share(share ? share : 1) {}

uint32_t CSGPlacement::Choose(const Group& g, uint32_t home) const
{
    uint32_t least = home;
    for (uint32_t i = 0; i < m_modCount; ++i) {
        const uint32_t index = (home + i) % m_modCount;
        if (g.Counts[index] < m_share)
            return index;
        if (g.Counts[index] < g.Counts[least])
            least = index;
    }
    return least;
}

int CSGPlacement::Join(const std::string& groupId, const std::string& userId, uint32_t& index, uint64_t& seq,
                       bool& added)
{
    added = false;
    uint32_t home = 0;
    if (SWKeyIndex(groupId, m_modCount, home) < 0)
        return -1;
    std::unique_lock<std::shared_mutex> lock(m_mtx);
    Group& g = m_groups[groupId];
    if (g.Counts.empty())
        g.Counts.assign(m_modCount, 0);
    auto it = g.Members.find(userId);
    if (it != g.Members.end()) {
        index = it->second.Index;
        seq = it->second.Seq;
        return 0;
    }
    index = Choose(g, home);
    seq = ++m_seq;
    g.Members.emplace(userId, Member{index, seq});
    ++g.Counts[index];
    added = true;
    return 0;
}

void CSGPlacement::Remove(std::unordered_map<std::string, Group>::iterator git, const std::string& userId)
{
    Group& g = git->second;
    auto it = g.Members.find(userId);
    if (it == g.Members.end())
        return;
    --g.Counts[it->second.Index];
    g.Members.erase(it);
    if (g.Members.empty())
        m_groups.erase(git);
}

void CSGPlacement::Unjoin(const std::string& groupId, const std::string& userId)
{
    std::unique_lock<std::shared_mutex> lock(m_mtx);
    auto git = m_groups.find(groupId);
    if (git != m_groups.end())
        Remove(git, userId);
}

int CSGPlacement::Leave(const std::string& groupId, const std::string& userId, uint32_t& index)
{
    if (SWKeyIndex(groupId, m_modCount, index) < 0)
        return -1;
    std::unique_lock<std::shared_mutex> lock(m_mtx);
    auto git = m_groups.find(groupId);
    if (git == m_groups.end())
        return 0;
    auto it = git->second.Members.find(userId);
    if (it == git->second.Members.end())
        return 0;
    index = it->second.Index;
    Remove(git, userId);
    return 0;
}

void CSGPlacement::Clear()
{
    std::unique_lock<std::shared_mutex> lock(m_mtx);
    m_groups.clear();
}

void CSGPlacement::Modules(const std::string& groupId, std::vector<uint32_t>& out, uint64_t* seq) const
{
    out.clear();
    std::shared_lock<std::shared_mutex> lock(m_mtx);
    if (seq)
        *seq = m_seq;
    auto git = m_groups.find(groupId);
    if (git == m_groups.end())
        return;
    const std::vector<uint32_t>& counts = git->second.Counts;
    for (uint32_t i = 0; i < counts.size(); ++i) {
        if (counts[i] != 0)
            out.push_back(i);
    }
}
