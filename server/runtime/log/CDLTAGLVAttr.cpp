#include "log/CDLTAGLVAttr.h"

#include "log/DLogDefs.h"

void RegisterLogTag(CDLTagTable& table, uint32_t id, const char* name)
{
    if (table.count(id))
        return;
    static const struct {
        uint32_t id;
        const char* name;
    } kLevels[] = {
        {DLLV_INFO, "DLLV_INFO"}, {DLLV_WARN, "DLLV_WARN"}, {DLLV_ERROR, "DLLV_ERROR"},
        {DLLV_DEBUG, "DLLV_DEBUG"}, {DLLV_TRACE, "DLLV_TRACE"},
    };
    auto tag = std::make_shared<CDLTAGLVAttr>();
    tag->Id = id;
    tag->Name = name;
    tag->Desc = name;
    for (const auto& l : kLevels) {
        auto lv = std::make_shared<CDLLVAttr>();
        lv->Id = l.id;
        lv->Name = l.name;
        lv->Desc = l.name;
        tag->Levels[l.id] = lv;
    }
    table[id] = tag;
}
