#pragma once
// One level of one log tag.
#include <cstdint>
#include <string>

class CDLLVAttr {
public:
    bool BEnable = false;
    uint32_t Id = 0;
    std::string Name;
    std::string Desc;
};
