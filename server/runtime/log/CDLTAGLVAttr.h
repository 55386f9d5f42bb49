#pragma once
// One log tag with its five levels.
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "log/CDLLVAttr.h"

class CDLTAGLVAttr {
public:
    bool BEnable = false;
    uint32_t Id = 0;
    std::string Name;
    std::string Desc;
    std::map<uint32_t, std::shared_ptr<CDLLVAttr>> Levels;
};

using CDLTagTable = std::map<uint32_t, std::shared_ptr<CDLTAGLVAttr>>;

// Registers a tag with its five levels, everything off; an entry already in
// the table is kept as it is.
void RegisterLogTag(CDLTagTable& table, uint32_t id, const char* name);
