#pragma once
// What the flow-control manager reports to its owner (the work engine).
#include <cstdint>
#include <string>

class CBGAttr;

class CBGAttrMgrCb
{
public:
    virtual ~CBGAttrMgrCb() = default;
    virtual void PushGroupUserCount(CBGAttr* attr, const std::string& groupId, uint32_t count) = 0;
};
