#pragma once
// One group as one group module holds it: the members placed with that
// module. The members are the user modules' own user objects.
#include <cstdint>
#include <memory>
#include <string>

#include "user/CSUserMgr.h"

class CSGroup
{
public:
    explicit CSGroup(std::string groupId) : GroupId(std::move(groupId)) {}
    virtual ~CSGroup() = default;

    CSGroup(const CSGroup&) = delete;
    CSGroup& operator=(const CSGroup&) = delete;

    // Adds the connection to the member's group connections; -1 when the
    // user is not a member.
    int AddUserConn(const std::string& userId, CSUConnPtr& conn);
    // Erases the connection from the member's group connections.
    void DelUserConn(const std::string& userId, uint64_t connId);

    const std::string GroupId;
    CSUserMgr Members;
};

using CSGroupPtr = std::shared_ptr<CSGroup>;
