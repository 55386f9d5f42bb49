#include "work/CSWMod.h"

#include <algorithm>
#include <chrono>
#include <deque>

#include "engine/CIdleTrim.h"
#include "engine/CIntakeHold.h"

#include "log/CDLogOpt.h"

// What one network thread has gathered in its pass, per module. The list
// keeps its entries (and their memory) from pass to pass; an entry's
// module is only followed while the entry holds nodes, which is only
// inside a pass, while the module lives (the network loops stop before
// the work engines are released).
struct CSWMod::Gathered : CLoopPassTask {
    struct Batch {
        CSWMod* Mod;
        std::vector<CSWNodePtr> Nodes;
    };
    // Runs after the pass's other tasks: the waits for room.
    struct RoomWait : CLoopPassTask {
        explicit RoomWait(Gathered* o) : Owner(o) {}
        void OnPassEnd() override { Owner->WaitForRoom(); }
        Gathered* Owner;
    };

    // Runs at the end of a later pass while freed nodes are left.
    struct Sweep : CLoopPassTask {
        explicit Sweep(Gathered* o) : Owner(o) {}
        void OnPassEnd() override
        {
            Owner->SweepRegistered = false;
            Owner->FreeServed();
        }
        Gathered* Owner;
    };

    Gathered() : Waiter(this), Sweeper(this)
    {
        std::lock_guard<std::mutex> lock(RegistryMutex());
        Registry().push_back(this);
    }
    ~Gathered()
    {
        std::lock_guard<std::mutex> lock(RegistryMutex());
        auto& all = Registry();
        all.erase(std::remove(all.begin(), all.end(), this), all.end());
    }

    // Every thread's list, for the sweep of a quiet server.
    // (Never freed: threads may end after the statics are gone.)
    static std::vector<Gathered*>& Registry()
    {
        static auto* all = new std::vector<Gathered*>();
        return *all;
    }
    static std::mutex& RegistryMutex()
    {
        static auto* mtx = new std::mutex();
        return *mtx;
    }

    void Add(CSWMod* mod, const CSWNodePtr& node)
    {
        Batch& batch = For(mod);
        batch.Nodes.push_back(node);
        ++Count;
        // One node goes to every module in turn.
        if (Fresh.empty() || Fresh.back() != node)
            Fresh.push_back(node);
        // The connection being read is held back by its thread.
        if (CIntakeHold::IsHolding() && mod->IsFullForIntake())
            CIntakeHold::NoteFull(mod);
        if (!Registered) {
            Registered = true;
            CLoopPass::AtEndFirst(this, nullptr);
        }
        if (batch.Nodes.size() >= kBatchNodes)
            HandOverAll(false);
    }

    Batch& For(CSWMod* mod)
    {
        for (Batch& b : List) {
            if (b.Mod == mod)
                return b;
        }
        // Entries of modules long gone are dropped now and then.
        if (List.size() >= 64) {
            std::vector<Batch> keep;
            for (Batch& b : List) {
                if (!b.Nodes.empty())
                    keep.push_back(std::move(b));
            }
            List.swap(keep);
        }
        List.push_back(Batch{mod, {}});
        return List.back();
    }

    // The pass ends: all of it goes, before the pass's writes.
    void OnPassEnd() override
    {
        Registered = false;
        HandOverAll(true);
        FreeServed();
    }

    // Frees, oldest first, the nodes every module is done with. Made here
    // and freed here, a node's memory stays with this thread's allocator:
    // the worker that would drop it last otherwise frees it into this
    // thread's arena, under the lock this thread allocates under, and the
    // two contend for it at every message. What a module still holds stays
    // for a later pass (any pass of this thread), as do the nodes behind
    // it, up to kRetiredNodes.
    //
    // A thread that goes quiet after a burst has no later pass: what it
    // keeps then is let go by SweepRetired, once the whole server is quiet.
    void FreeServed()
    {
        bool left = false;
        {
            std::lock_guard<std::mutex> lock(RetiredMtx);
            for (CSWNodePtr& n : Fresh)
                Retired.push_back(std::move(n));
            while (!Retired.empty() && (Retired.front().use_count() == 1 || Retired.size() > kRetiredNodes))
                Retired.pop_front();
            left = !Retired.empty();
        }
        Fresh.clear();
        if (left && !SweepRegistered) {
            SweepRegistered = true;
            CLoopPass::AtNextPass(&Sweeper);
        }
    }

    // Takes everything kept into out, from any thread.
    void TakeRetired(std::deque<CSWNodePtr>& out)
    {
        std::lock_guard<std::mutex> lock(RetiredMtx);
        out.swap(Retired);
    }

    void HandOverAll(bool passEnd)
    {
        for (Batch& b : List) {
            if (b.Nodes.empty())
                continue;
            if (b.Mod->HandOver(b.Nodes, passEnd))
                Full.push_back(b.Mod);
        }
        Count = 0;
        // What waited for the hand-over goes now, in the order it came.
        if (!Followers.empty()) {
            std::vector<CLoopPassTask*> run;
            run.swap(Followers);
            for (CLoopPassTask* t : run)
                t->OnPassEnd();
            if (Followers.empty()) {
                run.clear();
                Followers.swap(run);
            }
        }
        if (Full.empty())
            return;
        if (passEnd) {
            if (!WaitRegistered) {
                WaitRegistered = true;
                CLoopPass::AtEnd(&Waiter, nullptr);
            }
            return;
        }
        // Full in the middle of a pass. Before waiting, the pass gives out
        // what it holds (the wake-ups it owes, its writes): a worker left
        // without them meanwhile would stall everyone.
        CLoopPass::End();
        CLoopPass::Begin();
        WaitForRoom();
    }

    void WaitForRoom()
    {
        WaitRegistered = false;
        std::vector<CSWMod*> full;
        full.swap(Full);
        for (CSWMod* mod : full)
            mod->WaitForRoom();
    }

    std::vector<Batch> List;
    size_t Count = 0;
    // Every node gathered in the pass, in the order gathered, until
    // FreeServed (this thread only).
    std::vector<CSWNodePtr> Fresh;
    // Gathered nodes of earlier passes, oldest first, until the modules are
    // done with them (RetiredMtx: the thread's pass ends and the sweep).
    std::deque<CSWNodePtr> Retired;
    std::mutex RetiredMtx;
    bool Registered = false;
    std::vector<CLoopPassTask*> Followers;
    std::vector<CSWMod*> Full;
    bool WaitRegistered = false;
    RoomWait Waiter;
    Sweep Sweeper;
    bool SweepRegistered = false;
};

CSWMod::Gathered& CSWMod::ThreadGathered()
{
    thread_local Gathered gathered;
    return gathered;
}

size_t CSWMod::GatheredCount()
{
    return ThreadGathered().Count;
}

void CSWMod::HandOverGathered()
{
    Gathered& g = ThreadGathered();
    if (g.Count != 0 || !g.Followers.empty())
        g.HandOverAll(false);
}

size_t CSWMod::SweepRetired()
{
    // Freed once the registry is left: whatever a node's last reference
    // takes with it may itself push, and so register a thread.
    std::vector<std::deque<CSWNodePtr>> taken;
    {
        std::lock_guard<std::mutex> lock(Gathered::RegistryMutex());
        for (Gathered* g : Gathered::Registry()) {
            taken.emplace_back();
            g->TakeRetired(taken.back());
        }
    }
    size_t n = 0;
    for (const auto& d : taken)
        n += d.size();
    return n;
}

bool CSWMod::AfterHandOver(CLoopPassTask* task)
{
    Gathered& g = ThreadGathered();
    if (g.Count == 0 || !task)
        return false;
    g.Followers.push_back(task);
    return true;
}

CSWMod::CSWMod(bool threaded, uint32_t index, std::string name)
    : m_threaded(threaded), m_index(index), m_name(std::move(name))
{
}

CSWMod::~CSWMod()
{
    // The modules stop their workers in their own destructors, while their
    // ProcessNode still exists; this one only catches a forgotten stop.
    Stop();
}

int CSWMod::Start()
{
    if (!m_threaded || m_thread.joinable())
        return 0;
    m_running = true;
    m_thread = std::thread(&CSWMod::Run, this);
    LogInfo(m_name + " Thread Start!(" + std::to_string(m_index) + ")");
    return 0;
}

void CSWMod::Stop()
{
    if (!m_threaded)
        return;
    {
        std::lock_guard<std::mutex> lock(m_listMtx);
        m_running = false;
    }
    m_roomCond.notify_all();
    if (m_thread.joinable()) {
        m_cond.notify_all();
        m_thread.join();
        LogInfo(m_name + " Thread Stop!(" + std::to_string(m_index) + ")");
    }
}

void CSWMod::ClearQueues()
{
    std::vector<CSWNodePtr> dropDrain;
    std::vector<CSWNodePtr> dropFill;
    std::lock_guard<std::mutex> lock(m_listMtx);
    dropDrain.swap(m_drainList);
    dropFill.swap(m_fillList);
    m_drainHead = 0;
    m_drainCount = 0;
    m_fillCount = 0;
    OnQueueCleared();
}

int CSWMod::PushNode(CSWNodePtr& node)
{
    Gathered& g = ThreadGathered();
    if (m_threaded && node && CLoopPass::Active() && CLoopPass::IsIntake() && MayGather(node)) {
        g.Add(this, node);
        return 0;
    }
    // Whatever this thread gathered goes first: nothing it pushes now may
    // overtake it, here or through the module it goes to.
    if (g.Count != 0)
        g.HandOverAll(false);
    if (!m_threaded)
        return ProcessNode(node);
    return PushNow(node);
}

bool CSWMod::HandOver(std::vector<CSWNodePtr>& nodes, bool passEnd)
{
    bool wake = false;
    bool owe = false;
    bool full = false;
    // What can be judged without the mutex is, so that the other threads
    // handing over to this module wait less for it.
    thread_local std::vector<char> anyway;
    anyway.resize(nodes.size());
    for (size_t i = 0; i < nodes.size(); ++i)
        anyway[i] = IsQueuedAnyway(nodes[i]) ? 1 : 0;
    {
        std::lock_guard<std::mutex> lock(m_listMtx);
        for (size_t i = 0; i < nodes.size(); ++i) {
            if (anyway[i] || OnQueue(nodes[i]))
                m_fillList.push_back(std::move(nodes[i]));
        }
        m_fillCount.store(m_fillList.size(), std::memory_order_relaxed);
        // One wake-up per sleep, as for a single push.
        if (m_sleeping && !m_fillList.empty()) {
            m_sleeping = false;
            if (passEnd || !CLoopPass::Active())
                wake = true;
            else
                owe = m_wakeOwed = true;
        }
        full = m_running && CLoopPass::IsIntake() && m_drainCount + m_fillList.size() >= FullMark();
    }
    nodes.clear();
    if (owe)
        CLoopPass::AtEnd(this, nullptr);
    if (wake)
        m_cond.notify_one();
    return full;
}

void CSWMod::WaitForRoom()
{
    std::unique_lock<std::mutex> lock(m_listMtx);
    if (!m_running || m_drainCount + m_fillList.size() < FullMark())
        return;
    WaitForRoomLocked(lock);
}

size_t CSWMod::FullMark()
{
    return CIntakeHold::IsHolding() ? kHardWater : kHighWater;
}

bool CSWMod::IsFullForIntake() const
{
    return m_drainCount.load(std::memory_order_relaxed) + m_fillCount.load(std::memory_order_relaxed) >= kHoldHigh;
}

bool CSWMod::HasRoomForIntake() const
{
    return m_drainCount.load(std::memory_order_relaxed) + m_fillCount.load(std::memory_order_relaxed) <= kHoldLow;
}

void CSWMod::WaitForRoomLocked(std::unique_lock<std::mutex>& lock)
{
    // This worker must be awake to make room, whatever is owed it.
    m_sleeping = false;
    m_wakeOwed = false;
    m_cond.notify_one();
    ++m_fullWaits;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kFullWaitMs);
    while (m_running && m_drainCount + m_fillList.size() > kLowWater) {
        // Asked for again at each sleep: the worker tells the waiters once
        // per request, not at every node it takes.
        m_roomWanted = true;
        if (m_roomCond.wait_until(lock, until) == std::cv_status::timeout)
            break;
    }
}

int CSWMod::PushNow(CSWNodePtr& node)
{
    bool wake = false;
    bool owe = false;
    {
        std::unique_lock<std::mutex> lock(m_listMtx);
        if (!OnQueue(node))
            return 0;
        // (The worker itself never reads from the network.)
        if (m_running && CLoopPass::IsIntake() && CIntakeHold::IsHolding() &&
            m_drainCount + m_fillList.size() >= kHoldHigh)
            CIntakeHold::NoteFull(this);
        if (m_running && CLoopPass::IsIntake() && m_drainCount + m_fillList.size() >= FullMark()) {
            // Full. Before waiting, this thread's pass gives out what it
            // holds (the wake-ups it owes other workers, its writes): a
            // worker left asleep meanwhile would stall everyone.
            if (CLoopPass::Active()) {
                lock.unlock();
                CLoopPass::End();
                CLoopPass::Begin();
                lock.lock();
            }
            WaitForRoomLocked(lock);
        }
        m_fillList.push_back(node);
        m_fillCount.store(m_fillList.size(), std::memory_order_relaxed);
        // One wake-up per sleep: later pushes find the worker awake, or
        // find the wake-up already owed by this pass.
        if (m_sleeping) {
            m_sleeping = false;
            if (CLoopPass::Active())
                owe = m_wakeOwed = true;
            else
                wake = true;
        }
    }
    if (owe)
        CLoopPass::AtEnd(this, nullptr);
    if (wake)
        m_cond.notify_one();
    return 0;
}

void CSWMod::OnPassEnd()
{
    {
        std::lock_guard<std::mutex> lock(m_listMtx);
        if (!m_wakeOwed)
            return;
        m_wakeOwed = false;
    }
    m_cond.notify_one();
}

int CSWMod::PopNode(CSWNodePtr& out)
{
    if (m_drainHead == m_drainList.size()) {
        // The served slots are empty already; the storage goes to the
        // producers as their next fill list.
        m_drainList.clear();
        m_drainHead = 0;
        bool room = false;
        {
            std::lock_guard<std::mutex> lock(m_listMtx);
            if (!m_fillList.empty()) {
                m_drainList.swap(m_fillList);
                m_drainCount = m_drainList.size();
                m_fillCount.store(0, std::memory_order_relaxed);
            } else if (m_fillList.capacity() > kLowWater) {
                // Quiet again after a burst: what the burst grew goes back.
                std::vector<CSWNodePtr>().swap(m_fillList);
            }
            room = TakeRoomLocked();
        }
        if (room)
            m_roomCond.notify_all();
        if (m_drainList.empty()) {
            if (m_drainList.capacity() > kLowWater)
                std::vector<CSWNodePtr>().swap(m_drainList);
            return -1;
        }
    }
    out = std::move(m_drainList[m_drainHead++]);
    // Network threads waiting for room are told once the queue is down to
    // the low mark: looked at under the mutex only while one asks, and one
    // wake-up answers every request made before it.
    if (--m_drainCount <= kLowWater && m_roomWanted.load(std::memory_order_relaxed)) {
        bool room = false;
        {
            std::lock_guard<std::mutex> lock(m_listMtx);
            room = TakeRoomLocked();
        }
        if (room)
            m_roomCond.notify_all();
    }
    return 0;
}

bool CSWMod::TakeRoomLocked()
{
    if (!m_roomWanted || m_drainCount + m_fillList.size() > kLowWater)
        return false;
    m_roomWanted = false;
    return true;
}

size_t CSWMod::QueuedCount()
{
    size_t queued = 0;
    {
        std::lock_guard<std::mutex> lock(m_listMtx);
        queued = m_drainCount + m_fillList.size();
    }
    return m_putsAside ? queued + PutAsideCount() : queued;
}

namespace {
// The module whose worker the calling thread is.
thread_local const CSWMod* t_workerOf = nullptr;
}  // namespace

bool CSWMod::OnWorker() const
{
    return t_workerOf == this;
}

void CSWMod::Run()
{
    t_workerOf = this;
    while (m_running) {
        CSWNodePtr node;
        {
            CLoopPass::Scope pass;
            int served = 0;
            int sinceTrim = 0;
            auto passEnds = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPassMs);
            while (m_running) {
                if (PopNode(node) != 0) {
                    if (!m_putsAside || !ServeWhenDry())
                        break;
                } else if (node) {
                    ProcessNode(node);
                }
                node.reset();
                ++served;
                if (++sinceTrim == kTrimNodes) {
                    CIdleTrim::NoteTurn();
                    sinceTrim = 0;
                }
                bool endPass = served == kPassNodes;
                if (!endPass && m_passClock && served % kPassClockNodes == 0)
                    endPass = std::chrono::steady_clock::now() >= passEnds;
                if (endPass) {
                    CLoopPass::End();
                    CLoopPass::Begin();
                    served = 0;
                    passEnds = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPassMs);
                }
            }
        }
        CIdleTrim::NoteTurn();
        if (!m_running)
            break;
        if (m_idleHook)
            m_idleHook();
        std::unique_lock<std::mutex> lock(m_listMtx);
        if (m_running && m_fillList.empty()) {
            m_sleeping = true;
            m_cond.wait(lock, [this] { return !m_running || !m_fillList.empty(); });
            m_sleeping = false;
            if (m_running)
                ++m_wakes;
        }
    }
}
