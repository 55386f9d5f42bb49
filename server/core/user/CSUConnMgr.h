#pragma once
// A set of connection objects keyed by connection id, guarded by its own
// mutex. Loops run in connection-id order.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "user/CSUConn.h"

using CSUConnMap = std::map<uint64_t, CSUConnPtr>;

class CSUConnMgr
{
public:
    CSUConnMgr() = default;
    virtual ~CSUConnMgr() = default;

    CSUConnMgr(const CSUConnMgr&) = delete;
    CSUConnMgr& operator=(const CSUConnMgr&) = delete;

    // Keyed by the network connection's id. A new id stores the object; a
    // live entry stays, and when it holds another object the caller's
    // reference is emptied. -1 for an object without login record or
    // network connection.
    int AddConn(CSUConnPtr& conn);
    int GetConn(uint64_t connId, CSUConnPtr& out);
    // Adds to out every live connection whose own group set holds groupId.
    void GetGroupConns(const std::string& groupId, CSUConnMap& out);
    // AddGroup of the membership on every live connection.
    void AddGroupToConns(const CSUGroupPtr& group);
    // Erases groupId from the group set of every live connection.
    void DelGroupFromConns(const std::string& groupId);
    // Asks the network layer to close every connection that carries another
    // login id than loginId (all of them for an empty loginId). The entries
    // stay; they go when the loss is handled.
    void DisconnectOtherLogins(std::string loginId);
    // The live connections in id order; dead entries are erased.
    std::vector<CSUConnPtr> Snapshot();
    // The same into out (cleared first), reusing its memory.
    void SnapshotInto(std::vector<CSUConnPtr>& out);
    // The first live connection in id order; -1 when there is none.
    int GetFirst(CSUConnPtr& out);
    // Plain erase by key.
    void DelConn(uint64_t connId);
    bool Empty();
    size_t Count();

private:
    std::mutex m_mtx;
    CSUConnMap m_conns;
};
