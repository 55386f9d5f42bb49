#pragma once
// The database engine: takes the server's database work off the threads
// that receive it. It owns a fixed number of worker modules, each with its
// own store object and connection, and routes every work node to one of
// them by its routing key (the key's bytes summed as signed 8-bit values,
// modulo the module count), so the nodes of one key are served by one
// module in push order. Answers go to the owner through CSDBEngineCb.
//
// Calling order, all on one thread: Init, Start, Stop, Uninit. PushNode is
// callable from any thread between Init and Uninit.

#include "act/CSDBAct.h"
#include "engine/CSDBEModCb.h"
#include "engine/CSDBEMod.h"
#include "engine/CSDBEngineCb.h"
#include "node/CSWNode.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

class CSDBEngine : public CSDBEModCb
{
public:
    // Makes the (not yet initialised) store object of one module; by default
    // one that takes its settings from the server's configuration.
    using ActMaker = std::function<std::shared_ptr<CSDBAct>(uint32_t index)>;

    CSDBEngine(CSDBEngineCb* owner, uint32_t modCount, bool threaded, ActMaker maker = nullptr);
    virtual ~CSDBEngine();

    CSDBEngine(const CSDBEngine&) = delete;
    CSDBEngine& operator=(const CSDBEngine&) = delete;

    // Creates the modules and initialises their store objects; -1 as soon
    // as one store fails to initialise (the modules made so far stay until
    // Uninit).
    int Init();
    // Starts every module; -1 at the first that fails.
    int Start();
    // Stops every module; queued nodes stay unprocessed.
    void Stop();
    // Releases every module and its queue.
    void Uninit();

    // Queues the node to its module (threaded), or processes it at once
    // (inline). -1 for an empty key, no modules, or an inline node that
    // failed.
    int PushNode(std::shared_ptr<CSWNode>& node);

    uint32_t GetModCount() const { return ModCount; }
    // The module of an index, null when there is none.
    CSDBEModPtr GetMod(uint32_t index) const;

    int SendMsgDeleteRsp(CSDBEMod* mod, std::shared_ptr<CSWNode>& node,
                         std::shared_ptr<CSigMsgDeleteRsp>& rsp) override;
    int SendMsgObtainRsp(CSDBEMod* mod, std::shared_ptr<CSWNode>& node,
                         std::shared_ptr<CSigMsgObtainRsp>& rsp) override;
    int SendLUserInfoRsp(CSDBEMod* mod, std::shared_ptr<CSWNode>& node,
                         std::shared_ptr<CSigLUserInfoRsp>& rsp) override;
    int SendLUserListRsp(CSDBEMod* mod, std::shared_ptr<CSWNode>& node,
                         std::shared_ptr<CSigLUserListRsp>& rsp) override;
    int SendLUserSearchRsp(CSDBEMod* mod, std::shared_ptr<CSWNode>& node,
                           std::shared_ptr<CSigLUserSearchRsp>& rsp) override;
    int SendGUserInfoRsp(CSDBEMod* mod, std::shared_ptr<CSWNode>& node,
                         std::shared_ptr<CSigGUserInfoRsp>& rsp) override;
    int SendGUserListRsp(CSDBEMod* mod, std::shared_ptr<CSWNode>& node,
                         std::shared_ptr<CSigGUserListRsp>& rsp) override;
    int SendGUserSearchRsp(CSDBEMod* mod, std::shared_ptr<CSWNode>& node,
                           std::shared_ptr<CSigGUserSearchRsp>& rsp) override;
    int SendGStreamListRsp(CSDBEMod* mod, std::shared_ptr<CSWNode>& node,
                           std::shared_ptr<CSigGStreamListRsp>& rsp) override;

private:
    CSDBEngineCb* const Owner;
    const uint32_t ModCount;
    const bool BThread;
    ActMaker Maker;
    std::map<uint32_t, CSDBEModPtr> Mods;
};
