#pragma once
// The modules of one engine by index (an index may stay empty: a module
// that could not be made), with what every engine does with all of them:
// start and stop in index order, release, and routing a node to every
// module or to the module of its key.
#include <cstdint>
#include <map>
#include <memory>

#include "node/CSWNode.h"
#include "node/SWKeyRoute.h"

template <class Mod>
class CSWModSet
{
public:
    using ModPtr = std::shared_ptr<Mod>;
    using ModMap = std::map<uint32_t, ModPtr>;

    void Put(uint32_t index, ModPtr mod) { m_mods[index] = std::move(mod); }

    ModPtr Get(uint32_t index) const
    {
        auto it = m_mods.find(index);
        return it == m_mods.end() ? nullptr : it->second;
    }

    const ModMap& All() const { return m_mods; }

    // -1 at the first module that fails to start.
    int StartAll()
    {
        for (auto& kv : m_mods) {
            if (kv.second && kv.second->Start() < 0)
                return -1;
        }
        return 0;
    }

    void StopAll()
    {
        for (auto& kv : m_mods) {
            if (kv.second)
                kv.second->Stop();
        }
    }

    // Runs release on every module, then forgets them all.
    void ReleaseAll(void (Mod::*release)())
    {
        for (auto& kv : m_mods) {
            if (kv.second)
                (kv.second.get()->*release)();
        }
        m_mods.clear();
    }

    void PushEvery(CSWNodePtr& node)
    {
        for (auto& kv : m_mods) {
            if (kv.second)
                kv.second->PushNode(node);
        }
    }

    // The module of the node's key among count indexes; -1 when the key is
    // empty, count is 0, the index holds no module or the push fails.
    int PushByKey(CSWNodePtr& node, uint32_t count)
    {
        uint32_t index = 0;
        if (SWKeyIndex(node->Key, count, index) < 0)
            return -1;
        ModPtr mod = Get(index);
        if (!mod || mod->PushNode(node) < 0)
            return -1;
        return 0;
    }

private:
    ModMap m_mods;
};
