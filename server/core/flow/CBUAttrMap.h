#pragma once
// The members of one group, keyed by user id, under the member mutex.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "flow/CBUAttr.h"

class CBUAttrMap
{
public:
    CBUAttrMap() = default;
    virtual ~CBUAttrMap() = default;

    CBUAttrMap(const CBUAttrMap&) = delete;
    CBUAttrMap& operator=(const CBUAttrMap&) = delete;

    // 0 found, -1 absent.
    int Find(const std::string& userId, CBUAttrPtr& out);
    // Creates the member when absent, sets its role, adds the connection; 0.
    int Add(const std::string& userId, uint32_t role, uint64_t connId);
    // Erases the connection, and the member when it has none left; 0.
    int Remove(const std::string& userId, uint64_t connId);
    size_t Count();

private:
    std::mutex m_mtx;
    std::map<std::string, CBUAttrPtr> m_users;
};
