#pragma once
// One connection of a group member, as flow control keeps it.
#include <cstdint>
#include <memory>
#include <string>

class CBCAttr
{
public:
    explicit CBCAttr(uint64_t connId = 0) : ConnId(connId) {}
    virtual ~CBCAttr() = default;

    uint64_t ConnId = 0;
    std::string Text;
};

using CBCAttrPtr = std::shared_ptr<CBCAttr>;
