#pragma once
// Options of the user engine.
#include <cstdint>
#include <functional>

#include "uengine/CSUStore.h"

struct CSUEngineConf
{
    uint32_t ModCount = 8;
    // Each module runs its own worker; off: nodes run on the pushing thread.
    bool BThread = true;
    // Status rows go to the database engine as nodes instead of being
    // written through the module's own store.
    bool BStatusNode = false;
    // Makes one module's store. Used only while EnableDBEngine is set; with
    // no maker the modules run without a store.
    std::function<CSUStorePtr()> StoreMaker;
};
