#pragma once
// What every network engine with its own event loop shares: the loop
// thread, its event base, starting and stopping it, and the order in which
// the engine's parts are made and released on it. The engine makes its
// parts in CreateParts and releases them in ReleaseParts; both run on the
// loop thread (or on the caller's thread and base without OwnThread).
// Engines guard their parts' pointers with m_stateMtx.
#include <atomic>
#include <event2/event.h>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "event/CEvEngine.h"
#include "event/CEvEngineCb.h"
#include "event/CEvTaskQueue.h"

class CEngineLoop : public CEvEngineCb {
public:
    ~CEngineLoop() override;

    CEngineLoop(const CEngineLoop&) = delete;
    CEngineLoop& operator=(const CEngineLoop&) = delete;

    // With OwnThread: starts the loop thread and returns 0 (a failure of the
    // loop ends the process with exit code 1); -1 when no thread can be
    // made. Without: creates the parts on the calling thread and base, and
    // listens at once.
    int Start();
    // Breaks the loop and joins the thread; the thread releases the parts
    // before it ends. Called on the loop thread itself (from a callback) it
    // only breaks the loop: a later call from another thread joins.
    void Stop();

    // The loop thread's body: 0 after a normal stop, -1 on failure.
    int Run();
    virtual int CreateParts() = 0;

    // Waits until the loop has made its parts and listens (true) or failed.
    // A loop held at a closed CLoopGate counts as running once its parts
    // are made and its sockets bound: it only listens and serves nothing yet.
    bool WaitRunning(int timeoutMs);
    // Waits until the loop listens (true) or failed: with the gate held,
    // once the gate let it listen.
    bool WaitListening(int timeoutMs);
    // True while the loop runs (or waits at the gate) with every part made.
    bool IsRunning() const { return m_running >= 1; }

protected:
    // name: the engine's name in its log lines ("Net <name> Engine ...").
    CEngineLoop(const char* name, bool ownThread, event_base* base);

    virtual void ReleaseParts() = 0;
    // On the loop thread, once the gate lets the loop listen: makes the
    // sockets bound by CreateParts take connections; 0, or -1 after
    // logging which listener failed.
    virtual int OpenParts() { return 0; }
    // For the engine's destructor: stops a running loop before the
    // engine's parts go (a loop thread that destroys its own engine only
    // lets the thread go).
    void StopOnDestroy();
    // A helper loop of an engine that has logged its own start: no start
    // line of its own (failures are still logged, in the engine's name).
    void SetQuiet() { m_quiet = true; }
    // "Net <name> Engine <what>"
    std::string Text(const char* what) const;

    event_base* m_base;
    std::mutex m_stateMtx;   // guards the parts' pointers, the stop request and m_stopQueue

private:
    void ThreadMain();
    // Marks the parts made, waits at the loop gate until it may listen,
    // listens, and waits until it may serve: 1 then, 0 when the loop was
    // asked to stop meanwhile, -1 when it could not listen.
    int PassGate();
    template <class TReached>
    bool WaitState(int timeoutMs, TReached reached);

    std::string m_name;
    bool m_ownThread;
    bool m_quiet = false;
    std::shared_ptr<CEvEngine> m_evEngine;
    std::thread m_thread;
    std::unique_ptr<CEvTaskQueue> m_stopQueue;
    bool m_stopRequested = false;
    // 0 not yet, 1 parts made and sockets bound, 2 listening, -1 failed or
    // ended
    std::atomic<int> m_running{0};
};
