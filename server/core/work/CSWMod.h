#pragma once
// A work module's queue and worker: a fill list that producers append to
// under the queue mutex and a drain list that the worker alone empties
// without it, swapped when the drain list runs dry. The worker sleeps on a
// condition variable whose predicate (stopping, or nodes in the fill list)
// is read under the same mutex the producers append under, so a push can
// never slip past a worker about to sleep; producers wake the worker only
// when it sleeps. Nodes are served one at a time in push order, unless the
// module puts some aside when it reaches them (ServeWhenDry; the user
// modules do so with lost connections, see CSUEMod): that order is the
// worker's to decide, where the queue is served.
//
// A push made inside a pass of the pushing thread (see CLoopPass: one turn
// of a network engine's loop, say) queues the node at once but wakes a
// sleeping worker only when the pass ends, so that everything one pass
// hands to a module costs one wake-up. The worker's sleep ends only on that
// wake-up or on Stop; its predicate already holds, so nothing is missed.
// The worker serves its nodes inside a pass of its own, ended whenever its
// queue runs dry, at least every kPassNodes nodes (and, in a module whose
// nodes may wait for the store, every kPassMs), so that what it sends to
// one connection in the meantime leaves in one write.
//
// A thread that takes work in from the network (CLoopPass::MarkIntake)
// gathers, inside a pass, the nodes a module lets it gather (MayGather:
// group data, pushed to every group module) per module on the thread, and
// hands each module its share under one lock. Nothing it gathered can be
// overtaken by anything the same thread does later: the gathered nodes are
// handed over (to every module, in one go) when the pass ends, before any
// of the pass's writes; before the thread pushes any node it does not
// gather, to whatever module; when kBatchNodes have gathered for one
// module; and before the answers held back with AfterHandOver go out.
// Only the network threads gather: a worker's pushes go at once, so that
// what it hands on is queued before anyone hears of its outcome (a join
// notice before the join's answer, say). A network thread also frees what
// it gathered, at the end of a pass once the modules are done with it, so
// that memory goes back to the allocator of the thread that took it.
//
// The two lists are vectors that trade their storage, so that a steady
// flow of nodes allocates nothing in the queue itself.
//
// The queue is bounded for the threads that read from the network: such a
// thread that finds kHighWater nodes queued waits until the worker is down
// to kLowWater (or kFullWaitMs have passed), so an overload slows reading
// instead of piling up work; when the full queue is found by a pass's
// hand-over at its end, the thread waits after the pass's writes. A thread
// that holds back its connections one by one (CIntakeHold) is told instead
// that the queue is full, at kHoldHigh, and holds back the connection whose
// data it was until the queue is down to kHoldLow; it waits itself only at
// kHardWater, should its connections still bring more. Other threads, and
// the worker itself, never wait.
//
// A module that is not threaded serves each node on the pushing thread.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/CIntakeHold.h"
#include "engine/CLoopPass.h"
#include "node/CSWNode.h"

class CSWMod : private CLoopPassTask, private CIntakeQueue
{
public:
    // Nodes a worker serves in one pass at most. A pass ends sooner when
    // the queue runs dry; only a worker that is behind makes long passes,
    // and its writes to a connection then leave together: the sends, with
    // the peer's side of each on loopback, are most of a busy worker's
    // time, and fewer of them let it catch up.
    static constexpr int kPassNodes = 4096;
    // In a module whose nodes may wait without working (a store write that
    // waits for the database: the user modules, see EndsPassesByClock),
    // nor does a pass last longer than this many milliseconds: what it
    // holds for its end (an answer to a login, say) leaves at most that
    // late, also while the worker is behind. The passes of the other
    // modules (the group modules) are cut by count only, however long they
    // last: a group worker behind with group messages catches up by the
    // long passes' joint writes; cut by the clock, and all the more so on a
    // machine whose cores are taken by others, it would end its passes
    // after a few nodes, write more often for each message, and fall
    // further behind.
    static constexpr int kPassMs = 2;
    // Nodes served between two looks at the clock.
    static constexpr int kPassClockNodes = 8;
    // The idle trim hears of a worker's work every so many nodes.
    static constexpr int kTrimNodes = 64;
    static constexpr size_t kHighWater = 8192;
    static constexpr size_t kLowWater = 4096;
    static constexpr size_t kHardWater = 4 * kHighWater;
    // Where a thread that holds back its connections holds one back, and
    // where held connections are read again: low enough that no standing
    // queue builds up behind a module that is behind, high enough that the
    // worker does not run dry before they are.
    static constexpr size_t kHoldHigh = 2048;
    static constexpr size_t kHoldLow = 1024;
    static constexpr int kFullWaitMs = 100;
    // Nodes a network thread gathers for one module before it hands over.
    static constexpr size_t kBatchNodes = 256;
    // Gathered nodes a network thread keeps, once handed over, to free them
    // itself when the modules are done with them (see Gathered).
    static constexpr size_t kRetiredNodes = 4096;

    virtual ~CSWMod();

    CSWMod(const CSWMod&) = delete;
    CSWMod& operator=(const CSWMod&) = delete;

    // Starts the worker (threaded modules only); 0.
    int Start();
    // Stops and joins the worker after the node it serves; nodes still
    // queued stay until ClearQueues.
    void Stop();
    // Drops the queued nodes.
    void ClearQueues();

    // Queues the node (or serves it at once when not threaded); 0, or the
    // node's result when served at once.
    int PushNode(CSWNodePtr& node);
    // The next queued node, for the worker; -1 when none.
    int PopNode(CSWNodePtr& out);
    virtual int ProcessNode(CSWNodePtr& node) = 0;

    uint32_t GetIndex() const { return m_index; }
    bool IsThreaded() const { return m_threaded; }
    bool IsRunning() const { return m_running; }
    // Nodes waiting in both lists (any thread).
    size_t QueuedCount();
    // How often the worker went to sleep and was woken for new nodes.
    uint64_t WakeCount() const { return m_wakes; }
    // How often a network thread's push waited for the queue to drain.
    uint64_t FullWaitCount() const { return m_fullWaits; }

    // Lock-free: the queue holds kHoldHigh nodes or more; it is down to
    // kHoldLow.
    bool IsFullForIntake() const override;
    bool HasRoomForIntake() const override;

    // Called on the worker thread each time its drain list has run empty,
    // before it looks for more nodes; set before Start. For tests that
    // push in that moment.
    void SetIdleHook(std::function<void()> hook) { m_idleHook = std::move(hook); }

    // Nodes the calling thread has gathered and not handed over yet.
    static size_t GatheredCount();
    // Hands over what the calling thread has gathered, then runs the tasks
    // registered with AfterHandOver.
    static void HandOverGathered();
    // Lets go of the gathered nodes that every network thread keeps to free
    // itself (the modules may still hold some; they free those then), for a
    // server gone quiet: a thread that went quiet after a burst would keep
    // them until its next pass, however long that takes. How many nodes
    // were let go (any thread).
    static size_t SweepRetired();
    // When the calling thread holds gathered nodes: task's OnPassEnd runs
    // right after they are handed over (once per registration), and true.
    // False when it holds none: the caller goes ahead at once. For answers
    // that must not reach a client before the work they answer is queued.
    static bool AfterHandOver(CLoopPassTask* task);

protected:
    // name: the module kind in the start and stop log lines.
    CSWMod(bool threaded, uint32_t index, std::string name);

    // Called under the queue mutex for each node about to be queued; false
    // leaves the node out (the module would do nothing with it).
    virtual bool OnQueue(const CSWNodePtr&) { return true; }
    // Called without the queue mutex for each node a network thread hands
    // over: true for one that OnQueue would queue whatever it found (and
    // that needs nothing of it), which is then queued without asking it,
    // so that the mutex is held only to queue.
    virtual bool IsQueuedAnyway(const CSWNodePtr&) { return false; }
    // True for a node a network thread may gather in its pass: one that no
    // other module's work waits for (OnQueue still judges it, when it is
    // handed over).
    virtual bool MayGather(const CSWNodePtr&) const { return false; }
    // Called under the queue mutex when the queued nodes are dropped.
    virtual void OnQueueCleared() {}
    // Called on the worker, inside its pass, whenever it finds the queue
    // empty: a module that put nodes aside serves one of them and says
    // true, and the worker looks for new nodes before the next; false when
    // it holds none. The order a module serves its nodes in is decided
    // here and in ProcessNode, where the queue is served, never where it is
    // pushed.
    virtual bool ServeWhenDry() { return false; }
    // Set in the constructor of a module that puts nodes aside: only then
    // does the worker call ServeWhenDry (and QueuedCount PutAsideCount), so
    // that a module's worker calls nothing virtual while it idles (its
    // owner may be tearing the module down).
    void PutsNodesAside() { m_putsAside = true; }
    // Set in the constructor of a module whose nodes may wait without
    // working: its worker's passes end also by the clock (kPassMs).
    void EndsPassesByClock() { m_passClock = true; }
    // Nodes the module took off its queue and put aside unserved (any
    // thread); counted by QueuedCount.
    virtual size_t PutAsideCount() const { return 0; }
    // True on this module's worker thread (ProcessNode called by Run).
    bool OnWorker() const;
    // The mutex OnQueue and OnQueueCleared run under.
    std::mutex& QueueMutex() { return m_listMtx; }

private:
    struct Gathered;
    // The calling thread's gathered nodes.
    static Gathered& ThreadGathered();

    void Run();
    void OnPassEnd() override;
    // Outside what is gathered: queues the node at once.
    int PushNow(CSWNodePtr& node);
    // Queues the nodes (emptying the vector) under one lock and wakes a
    // sleeping worker: at once when passEnd, else when the pass ends. True
    // when the calling thread is one to hold back and the queue is full.
    bool HandOver(std::vector<CSWNodePtr>& nodes, bool passEnd);
    // The queue size at which a push from the calling thread finds the
    // queue full (kHighWater, or kHardWater for a thread that holds back its
    // connections).
    static size_t FullMark();
    // For a network thread: waits until the queue is down to kLowWater (at
    // most kFullWaitMs) if it is full.
    void WaitForRoom();
    // The same with the queue mutex held (and the queue found full).
    void WaitForRoomLocked(std::unique_lock<std::mutex>& lock);
    // For the worker, under the queue mutex: true (and the request cleared)
    // when a waiter asked for room and the queue is down to kLowWater.
    bool TakeRoomLocked();

    const bool m_threaded;
    bool m_putsAside = false;
    bool m_passClock = false;
    const uint32_t m_index;
    const std::string m_name;
    std::atomic<bool> m_running{false};
    std::atomic<uint64_t> m_wakes{0};
    // The drain list is served from m_drainHead on and emptied when it runs
    // dry; the two lists swap their storage, so a steady flow allocates
    // none (the worker would otherwise free blocks the producers made).
    std::vector<CSWNodePtr> m_drainList;
    size_t m_drainHead = 0;
    // Nodes left in the drain list, for QueuedCount on other threads.
    std::atomic<size_t> m_drainCount{0};
    std::vector<CSWNodePtr> m_fillList;
    // Size of the fill list (changed under m_listMtx, read without it).
    std::atomic<size_t> m_fillCount{0};
    // The worker waits on m_cond; both under m_listMtx.
    bool m_sleeping = false;
    // Network threads wait on m_roomCond for the queue to go down to
    // kLowWater; m_roomWanted says one waits and has not been told yet (set
    // and cleared under m_listMtx, read without it by the worker).
    std::condition_variable m_roomCond;
    std::atomic<bool> m_roomWanted{false};
    // How often a push waited for room (any thread).
    std::atomic<uint64_t> m_fullWaits{0};
    // A pass on a pushing thread owes the sleeping worker its wake-up.
    bool m_wakeOwed = false;
    std::mutex m_listMtx;
    std::condition_variable m_cond;
    std::function<void()> m_idleHook;
    std::thread m_thread;
};
