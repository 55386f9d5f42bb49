#pragma once
// The receive state of one group membership. 0 means the connection takes
// no traffic of that group; any other value lets it through.
#include <cstdint>

class CSubState
{
public:
    static constexpr uint64_t kAll = ~static_cast<uint64_t>(0);

    CSubState() = default;
    explicit CSubState(uint64_t state) : State(state) {}
    virtual ~CSubState() = default;

    uint64_t State = 0;
};
