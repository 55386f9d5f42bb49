#pragma once
// One group module: the groups of the members whose ids route to it, a
// double-buffered queue of work nodes and one worker thread. It delivers
// group notices and group messages to the members it holds.
#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include "base/CZCond.h"
#include "gengine/CSGEModCb.h"
#include "gengine/CSGroupMgr.h"
#include "node/CSWNode.h"

class CSGEMod
{
public:
    CSGEMod(CSGEModCb* cb, bool threaded, uint32_t index);
    virtual ~CSGEMod();

    CSGEMod(const CSGEMod&) = delete;
    CSGEMod& operator=(const CSGEMod&) = delete;

    virtual int SendPacket(CNetPkgIdx& idx, std::shared_ptr<CNetConn>& conn, std::shared_ptr<CZDataBuf>& pkg,
                           std::shared_ptr<CNetSendRule>& rule);

    int Start();
    void Stop();
    // Drops the queued nodes.
    void ClearQueues();

    int PushNode(CSWNodePtr& node);
    int PopNode(CSWNodePtr& out);
    int ProcessNode(CSWNodePtr& node);
    int ProcessGroupData(CSWNodePtr& node);

    uint32_t GetIndex() const { return m_index; }
    CSGroupMgr& GetGroups() { return m_groups; }
    bool IsRunning() const { return m_running; }
    size_t QueuedCount();

private:
    static void ThreadProc(CSGEMod* mod);
    void Run();

    CSGEModCb* m_cb;
    CSGroupMgr m_groups;
    const bool m_threaded;
    const uint32_t m_index;
    std::atomic<bool> m_running{false};
    std::list<CSWNodePtr> m_readList;
    // Size of the read list, for QueuedCount on other threads.
    std::atomic<size_t> m_readCount{0};
    std::list<CSWNodePtr> m_writeList;
    std::mutex m_listMtx;
    CZCond m_cond;
    std::thread m_thread;
};

using CSGEModPtr = std::shared_ptr<CSGEMod>;
