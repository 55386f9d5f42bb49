#pragma once
// One member of a group: its connections and its role (0 ordinary; any
// other value exempts it from dropping).
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "flow/CBCAttrMap.h"

class CBUAttr
{
public:
    CBUAttr(std::string userId, uint32_t role) : UserId(std::move(userId)), Role(role) {}
    virtual ~CBUAttr() = default;

    const std::string UserId;
    CBCAttrMap Conns;
    // Written by joins and role sets on other threads than the judge's.
    std::atomic<uint32_t> Role;
};

using CBUAttrPtr = std::shared_ptr<CBUAttr>;
