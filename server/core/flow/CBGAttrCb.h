#pragma once
// What a group's flow-control attribute reports to its manager.
#include <cstdint>
#include <string>

class CBGAttr;

class CBGAttrCb
{
public:
    virtual ~CBGAttrCb() = default;
    virtual void PushGroupUserCount(CBGAttr* attr, const std::string& groupId, uint32_t count) = 0;
};
