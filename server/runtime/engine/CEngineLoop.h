#pragma once
// What every network engine with its own event loop shares: the loop
// thread, its event base, starting and stopping it, and the order in which
// the engine's parts are made and released on it. The engine makes its
// parts in CreateParts and releases them in ReleaseParts; both run on the
// loop thread (or on the caller's thread and base without OwnThread).
// Engines guard their parts' pointers with m_stateMtx.
#include <atomic>
#include <condition_variable>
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

    // Every way into the loop passes the CLoopGate: the parts are made (the
    // listening sockets bound), the loop waits until the gate lets it
    // listen, listens, and waits until the gate lets it serve.
    //
    // With OwnThread: starts the loop thread, which does all that, and
    // returns 0 (a failure of the loop ends the process with exit code 1);
    // -1 when no thread can be made. Without: does it on the calling thread
    // and base, and returns 0 once the caller's own loop may serve; -1 when
    // a part could not be made or listen, or when Stop was asked (from
    // another thread) while it waited at the gate. A Stop asked before
    // Start (and not yet followed by a Start it ended) holds: the loop then
    // makes nothing it keeps, and serves nothing.
    int Start();
    // Breaks the loop and joins the thread; the thread releases the parts
    // before it ends. Called on the loop thread itself (from a callback) it
    // only breaks the loop: a later call from another thread joins.
    // Without OwnThread: lets a Start waiting at the gate go, then releases
    // the parts.
    void Stop();

    // The loop thread's body: 0 after a normal stop, -1 on failure.
    int Run();
    virtual int CreateParts() = 0;

    // Each waits until the loop has got that far (true) or has failed or
    // ended (false), for at most timeoutMs:
    // - bound: its parts are made and its listening sockets bound; whether
    //   it listens or serves yet is the gate's to say;
    bool WaitBound(int timeoutMs);
    // - listening: its sockets take connections (they wait in the backlog
    //   while the gate holds the loop);
    bool WaitListening(int timeoutMs);
    // - serving: past the gate, dispatching its events.
    bool WaitServing(int timeoutMs);
    // True from the parts made and bound until the loop ends, whether the
    // gate holds it or it serves.
    bool IsBound() const { return m_stage >= kBound; }
    // True while the loop is past the gate and serves.
    bool IsServing() const { return m_stage == kServing; }

protected:
    // name: the engine's name in its log lines ("Net <name> Engine ...").
    CEngineLoop(const char* name, bool ownThread, event_base* base);

    virtual void ReleaseParts() = 0;
    // On the loop thread (the caller's without OwnThread), once the gate
    // lets the loop listen: makes the sockets bound by CreateParts take
    // connections; 0, or -1 after logging which listener failed (listen's
    // EADDRINUSE included: it ends the start as a failed bind does).
    virtual int OpenParts() { return 0; }
    // For the engine's destructor: stops a running loop before the
    // engine's parts go (a loop thread that destroys its own engine only
    // lets the thread go).
    void StopOnDestroy();
    // A helper loop of an engine that has logged its own start: no start
    // line of its own (failures are still logged, in the engine's name).
    void SetQuiet() { m_quiet = true; }
    // With OwnThread, on the thread that called Start, once the start has
    // been logged and the loop thread may run (tests look in there).
    virtual void OnLoopThreadLetGo() {}
    // "Net <name> Engine <what>"
    std::string Text(const char* what) const;

    event_base* m_base;
    std::mutex m_stateMtx;   // guards the parts' pointers, the stop request and m_stopQueue

private:
    enum Stage { kEnded = -1, kStarting = 0, kBound = 1, kListening = 2, kServing = 3 };

    void ThreadMain();
    // Marks the parts made, waits at the loop gate until it may listen,
    // listens, and waits until it may serve: 1 then, 0 when the loop was
    // asked to stop meanwhile, -1 when it could not listen.
    int PassGate();
    bool StopAsked();
    // Notes that a start was made; false when a stop asked before it holds.
    bool BeginStart();
    // After a Stop has ended a start: the next Start begins afresh.
    void TakeBackStop();
    void SetStage(Stage stage);
    bool WaitStage(int timeoutMs, Stage stage);

    std::string m_name;
    bool m_ownThread;
    bool m_quiet = false;
    std::shared_ptr<CEvEngine> m_evEngine;
    std::thread m_thread;
    std::unique_ptr<CEvTaskQueue> m_stopQueue;
    bool m_stopRequested = false;
    bool m_started = false;   // a Start was made that no Stop has ended yet
    // Held by a Start without OwnThread while it makes the parts and waits
    // at the gate: Stop waits for it before it releases them.
    std::mutex m_startMtx;
    // How far the loop got; changed under m_stageMtx, waited for on
    // m_stageCond, read without it.
    std::atomic<int> m_stage{kStarting};
    std::mutex m_stageMtx;
    std::condition_variable m_stageCond;
};
