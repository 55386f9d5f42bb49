#pragma once
// One group module: for every group, the members placed with it (see
// CSGPlacement), and its queue and worker (CSWMod). It delivers group
// notices and group messages to the members it holds. While running it
// leaves group data out of its queue when it neither holds the group nor
// has a member's arrival in the group queued, so traffic for a group
// nobody holds here wakes nobody.
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "gengine/CSGEModCb.h"
#include "gengine/CSGroupMgr.h"
#include "node/CSWNode.h"
#include "work/CSWMod.h"

class CSGEMod : public CSWMod
{
public:
    CSGEMod(CSGEModCb* cb, bool threaded, uint32_t index);
    ~CSGEMod() override;

    virtual int SendPacket(CNetPkgIdx& idx, std::shared_ptr<CNetConn>& conn, std::shared_ptr<CZDataBuf>& pkg,
                           std::shared_ptr<CNetSendRule>& rule);

    int ProcessNode(CSWNodePtr& node) override;
    int ProcessGroupData(CSWNodePtr& node);

    CSGroupMgr& GetGroups() { return m_groups; }

    // The group a group data node is for; null for a node that is for no
    // group.
    static const std::string* DataGroupId(const CSWNode& node);

protected:
    bool OnQueue(const CSWNodePtr& node) override;
    bool IsQueuedAnyway(const CSWNodePtr& node) override;
    bool MayGather(const CSWNodePtr& node) const override;
    void OnQueueCleared() override;

private:
    CSGEModCb* m_cb;
    CSGroupMgr m_groups;
    // Member arrivals queued and not yet served, per group (queue mutex).
    std::map<std::string, uint32_t> m_arrivals;
};

using CSGEModPtr = std::shared_ptr<CSGEMod>;
