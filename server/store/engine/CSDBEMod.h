#pragma once
// One database worker module: its own store object (and with it its own
// database connection), its own queue of work nodes and, when threaded, its
// own worker thread, which polls the queue every 10 ms. A module runs the
// store operation a node asks for and hands the answer, where the request
// has one, to its owner.

#include "act/CSDBAct.h"
#include "base/CZCond.h"
#include "engine/CSDBEModCb.h"
#include "net/CNetResult.h"
#include "node/CSWNode.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

class CSDBEMod
{
public:
    using NodePtr = std::shared_ptr<CSWNode>;

    CSDBEMod(uint32_t index, bool threaded, CSDBEModCb* owner);
    // Joins a worker that is still running.
    virtual ~CSDBEMod();

    CSDBEMod(const CSDBEMod&) = delete;
    CSDBEMod& operator=(const CSDBEMod&) = delete;

    // The module's store object, already initialised.
    void SetAct(const std::shared_ptr<CSDBAct>& act) { Act = act; }
    const std::shared_ptr<CSDBAct>& GetAct() const { return Act; }

    // Threaded: starts the worker (-1 when the thread cannot be made).
    // Inline: nothing. 0 otherwise.
    int Start();
    // Clears the running flag, wakes the worker and joins it. Queued nodes stay.
    void Stop();
    // Releases the store object and drops every queued node unprocessed.
    void Uninit();

    // Threaded: appends the node to the queue (0). Inline: processes it on
    // the calling thread (-1 when that fails).
    int AddNode(const NodePtr& node);
    // The next queued node: 0, or -1 when the queue is empty.
    int PopNode(NodePtr& node);

    static void ThreadProc(CSDBEMod* mod);

    int ProcessNode(NodePtr& node, CNetResult& res);
    int ProcessCmd(NodePtr& node, CNetResult& res);
    int ProcessDisconn(NodePtr& node, CNetResult& res);

    uint32_t GetIndex() const { return Index; }
    bool IsThreaded() const { return BThread; }
    bool IsRunning() const { return Running.load(); }

private:
    // MsgDelete and MsgObtain act for the operator only: he must be the
    // user logged in on the connection that asked.
    static bool IsConnOperator(const NodePtr& node, const std::string& operId);
    // The group queries answer their operator only when he is that login
    // user and a member of the group; 0, or -1 with the refusal in res.
    int CheckGroupOperator(const NodePtr& node, const std::string& operId, const std::string& groupId,
                           CNetResult& res);
    int SendAnswer(NodePtr& node, uint16_t cmd, CNetResult& res);

    const uint32_t Index;
    const bool BThread;
    CSDBEModCb* const Owner;
    std::shared_ptr<CSDBAct> Act;
    std::atomic<bool> Running{false};
    CZCond Cond;
    std::thread Thread;
    std::list<NodePtr> DrainList;
    std::list<NodePtr> WriteList;
    std::mutex QueueMutex;
};

using CSDBEModPtr = std::shared_ptr<CSDBEMod>;
