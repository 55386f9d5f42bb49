#include "engine/CSDBEngine.h"

#include "node/SWKeyRoute.h"

CSDBEngine::CSDBEngine(CSDBEngineCb* owner, uint32_t modCount, bool threaded, ActMaker maker)
    : Owner(owner), ModCount(modCount), BThread(threaded), Maker(std::move(maker))
{
}

CSDBEngine::~CSDBEngine()
{
    Stop();
    Uninit();
}

int CSDBEngine::Init()
{
    for (uint32_t i = 0; i < ModCount; ++i)
    {
        auto mod = std::make_shared<CSDBEMod>(i, BThread, this);
        std::shared_ptr<CSDBAct> act = Maker ? Maker(i) : std::make_shared<CSDBAct>();
        // A missing module would leave every request of its keys
        // unanswered: a store that does not open fails the engine (the
        // store has logged why).
        if (!act || act->Init() < 0)
            return -1;
        mod->SetAct(act);
        Mods[i] = mod;
    }
    return 0;
}

int CSDBEngine::Start()
{
    for (auto& entry : Mods)
    {
        if (entry.second && entry.second->Start() < 0)
            return -1;
    }
    return 0;
}

void CSDBEngine::Stop()
{
    for (auto& entry : Mods)
    {
        if (entry.second)
            entry.second->Stop();
    }
}

void CSDBEngine::Uninit()
{
    for (auto& entry : Mods)
    {
        if (entry.second)
            entry.second->Uninit();
    }
    Mods.clear();
}

CSDBEModPtr CSDBEngine::GetMod(uint32_t index) const
{
    auto it = Mods.find(index);
    return it == Mods.end() ? nullptr : it->second;
}

int CSDBEngine::PushNode(std::shared_ptr<CSWNode>& node)
{
    if (!node)
        return -1;
    uint32_t index = 0;
    if (SWKeyIndex(node->Key, ModCount, index) != 0)
        return -1;
    auto it = Mods.find(index);
    if (it == Mods.end() || !it->second)
        return -1;
    return it->second->AddNode(node);
}

#define SDB_ENGINE_FORWARD(Name, Rsp)                                                                           \
    int CSDBEngine::Name(CSDBEMod* /*mod*/, std::shared_ptr<CSWNode>& node, std::shared_ptr<Rsp>& rsp)          \
    {                                                                                                           \
        return Owner ? Owner->Name(this, node, rsp) : -1;                                                       \
    }

SDB_ENGINE_FORWARD(SendMsgDeleteRsp, CSigMsgDeleteRsp)
SDB_ENGINE_FORWARD(SendMsgObtainRsp, CSigMsgObtainRsp)
SDB_ENGINE_FORWARD(SendLUserInfoRsp, CSigLUserInfoRsp)
SDB_ENGINE_FORWARD(SendLUserListRsp, CSigLUserListRsp)
SDB_ENGINE_FORWARD(SendLUserSearchRsp, CSigLUserSearchRsp)
SDB_ENGINE_FORWARD(SendGUserInfoRsp, CSigGUserInfoRsp)
SDB_ENGINE_FORWARD(SendGUserListRsp, CSigGUserListRsp)
SDB_ENGINE_FORWARD(SendGUserSearchRsp, CSigGUserSearchRsp)
SDB_ENGINE_FORWARD(SendGStreamListRsp, CSigGStreamListRsp)

#undef SDB_ENGINE_FORWARD
