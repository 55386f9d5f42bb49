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
    // Other servers share this server's groups (through Redis): a group's
    // user count is then only in the store. Off, the flow-control
    // membership holds the same users as this server's join rows and the
    // count is read from it, without a query per join and departure.
    bool SharedGroups = false;
};
