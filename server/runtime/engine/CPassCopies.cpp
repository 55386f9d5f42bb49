#include "engine/CPassCopies.h"

#include <atomic>
#include <vector>

#include "engine/CLoopPass.h"

namespace {

struct Copy {
    const void* Key;
    uint64_t Version;
    std::shared_ptr<void> Ptr;
    void* Raw;
};

struct ThreadCopies : CLoopPassTask {
    std::vector<Copy> List;
    bool Registered = false;

    void OnPassEnd() override
    {
        Registered = false;
        // Freed outside the list: a part's destructor may read parts again.
        std::vector<Copy> drop;
        drop.swap(List);
        drop.clear();
        if (List.empty())
            List.swap(drop);
    }
};

thread_local ThreadCopies t_copies;
std::atomic<uint64_t> s_versions{0};

}  // namespace

bool CPassCopies::Find(const void* key, uint64_t version, void*& raw)
{
    const std::vector<Copy>& list = t_copies.List;
    for (size_t i = list.size(); i-- > 0;) {
        if (list[i].Key == key && list[i].Version == version) {
            raw = list[i].Raw;
            return true;
        }
    }
    return false;
}

bool CPassCopies::Keep(const void* key, uint64_t version, std::shared_ptr<void> ptr, void* raw)
{
    if (!CLoopPass::Active())
        return false;
    ThreadCopies& c = t_copies;
    c.List.push_back(Copy{key, version, std::move(ptr), raw});
    if (!c.Registered) {
        c.Registered = true;
        CLoopPass::AtEnd(&c, nullptr);
    }
    return true;
}

uint64_t CPassCopies::NextVersion()
{
    return s_versions.fetch_add(1, std::memory_order_relaxed) + 1;
}
