#pragma once
// The connections of one member, keyed by connection id, under the
// connection mutex.
#include <cstdint>
#include <map>
#include <mutex>

#include "flow/CBCAttr.h"

class CBCAttrMap
{
public:
    CBCAttrMap() = default;
    virtual ~CBCAttrMap() = default;

    CBCAttrMap(const CBCAttrMap&) = delete;
    CBCAttrMap& operator=(const CBCAttrMap&) = delete;

    // Adds the id once; 0.
    int Add(uint64_t connId);
    // Erases the id; the number of live connections left.
    size_t Remove(uint64_t connId);
    bool Has(uint64_t connId);
    size_t Count();

private:
    std::mutex m_mtx;
    std::map<uint64_t, CBCAttrPtr> m_conns;
};
