#include "flow/CBCAttrMap.h"

int CBCAttrMap::Add(uint64_t connId)
{
    std::lock_guard<std::mutex> lock(m_mtx);
    CBCAttrPtr& slot = m_conns[connId];
    if (!slot)
        slot = std::make_shared<CBCAttr>(connId);
    return 0;
}

size_t CBCAttrMap::Remove(uint64_t connId)
{
    std::lock_guard<std::mutex> lock(m_mtx);
    m_conns.erase(connId);
    size_t live = 0;
    for (auto it = m_conns.begin(); it != m_conns.end();) {
        if (!it->second) {
            it = m_conns.erase(it);
            continue;
        }
        ++live;
        ++it;
    }
    return live;
}

bool CBCAttrMap::Has(uint64_t connId)
{
    std::lock_guard<std::mutex> lock(m_mtx);
    auto it = m_conns.find(connId);
    return it != m_conns.end() && it->second;
}

size_t CBCAttrMap::Count()
{
    std::lock_guard<std::mutex> lock(m_mtx);
    size_t live = 0;
    for (const auto& kv : m_conns)
        live += kv.second ? 1 : 0;
    return live;
}
