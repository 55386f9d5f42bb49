#pragma once
// One group membership as a connection or a user sees it.
#include <memory>
#include <string>

#include "user/CSubState.h"

class CSUGroup
{
public:
    CSUGroup() = default;
    CSUGroup(std::string groupId, std::string guExtInfo, uint64_t state)
        : GroupId(std::move(groupId)), GUExtInfo(std::move(guExtInfo)), SubState(state)
    {
    }
    virtual ~CSUGroup() = default;

    std::string GroupId;
    std::string GUExtInfo;
    CSubState SubState;
};

using CSUGroupPtr = std::shared_ptr<CSUGroup>;
