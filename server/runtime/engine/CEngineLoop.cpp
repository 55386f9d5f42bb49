#include "engine/CEngineLoop.h"

#include <chrono>
#include <cstdio>
#include <future>
#include <system_error>
#include <unistd.h>

#include "engine/CIdleTrim.h"
#include "engine/CIntakeHold.h"
#include "engine/CLoopGate.h"
#include "engine/CLoopPass.h"
#include "log/CDLogOpt.h"
#include "util/PathUtil.h"

CEngineLoop::CEngineLoop(const char* name, bool ownThread, event_base* base)
    : m_base(base), m_name(name), m_ownThread(ownThread)
{
}

CEngineLoop::~CEngineLoop() = default;

std::string CEngineLoop::Text(const char* what) const
{
    return "Net " + m_name + " Engine " + what;
}

void CEngineLoop::StopOnDestroy()
{
    if (m_thread.joinable()) {
        if (std::this_thread::get_id() == m_thread.get_id())
            m_thread.detach();
        else
            Stop();
    }
}

int CEngineLoop::Start()
{
    RaiseFileLimit();
    if (!m_ownThread) {
        // Held from before the stop request is read until the start is
        // over: a Stop from another thread either is seen here, or waits
        // for this start and then releases what it made.
        std::lock_guard<std::mutex> start(m_startMtx);
        if (!BeginStart()) {
            SetStage(kEnded);
            return -1;
        }
        SetStage(kStarting);
        if (CreateParts() < 0 || PassGate() <= 0) {
            SetStage(kEnded);
            return -1;
        }
        return 0;
    }
    // A stop asked before this start is seen by the loop thread, which then
    // makes and releases its parts without passing the gate.
    BeginStart();
    SetStage(kStarting);
    // The thread waits until the start has been logged: a loop that fails
    // at once ends the process, and its failure texts must follow the start.
    auto logged = std::make_shared<std::promise<void>>();
    std::shared_future<void> mayRun = logged->get_future().share();
    try {
        m_thread = std::thread([this, mayRun] {
            mayRun.wait();
            ThreadMain();
        });
    } catch (const std::system_error&) {
        LogError(Text("Thread Start Failed!"));
        SetStage(kEnded);
        return -1;
    }
    if (!m_quiet)
        LogInfo(Text("Thread Start!"));
    logged->set_value();
    OnLoopThreadLetGo();
    return 0;
}

bool CEngineLoop::BeginStart()
{
    std::lock_guard<std::mutex> lock(m_stateMtx);
    // A stop that ended an earlier run was taken back by that Stop; one
    // still standing was asked before this start (or during it) and holds.
    m_started = true;
    return !m_stopRequested;
}

void CEngineLoop::ThreadMain()
{
    if (Run() < 0) {
        LogError(Text("Run Failed! Exit!"));
        // Let the lines reach the file, then end at once: other threads
        // still run, so static destructors must not.
        CDLogOpt::Instance()->Flush(2000);
        fflush(nullptr);
        _exit(1);
    }
}

int CEngineLoop::Run()
{
    int result = 0;
    auto evEngine = std::make_shared<CEvEngine>(this);
    event_base* base = CEvEngine::NewBase();
    if (!base) {
        LogError(Text("Init Event Engine Failed!"));
        SetStage(kEnded);
        return -1;
    }
    evEngine->SetBase(base);
    bool stopNow = false;
    int gate = 0;
    {
        std::lock_guard<std::mutex> lock(m_stateMtx);
        m_evEngine = evEngine;
        m_base = base;
        m_stopQueue.reset(new CEvTaskQueue(base));
        if (m_stopQueue->Init() < 0)
            m_stopQueue.reset();
        stopNow = m_stopRequested;
    }

    if (!m_stopQueue) {
        // Without the queue no other thread could end this loop.
        LogError(Text("Create Stop Queue Failed!"));
        result = -1;
    } else if (CreateParts() < 0) {
        result = -1;
    } else if ((gate = stopNow ? 0 : PassGate()) < 0) {
        result = -1;
    } else if (gate > 0) {
        CLoopPass::MarkIntake();
        // One turn of the loop at a time, each a pass: what the turn's
        // callbacks hand to workers or write to sockets goes out once, at
        // its end. A break (the stop posted through the loop) ends the turn
        // it was made in.
        for (;;) {
            CLoopPass::Begin();
            const int r = event_base_loop(base, EVLOOP_ONCE | EVLOOP_NO_EXIT_ON_EMPTY);
            CLoopPass::End();
            CIdleTrim::NoteTurn();
            if (r < 0) {
                LogError(Text("Start Event Engine Failed!"));
                result = -1;
                break;
            }
            if (event_base_got_break(base) || event_base_got_exit(base))
                break;
        }
    }

    // Everything that lives on the loop is released on the loop thread,
    // before the base goes.
    ReleaseParts();
    CIntakeHold::ReleaseThread();
    {
        std::lock_guard<std::mutex> lock(m_stateMtx);
        m_stopQueue.reset();
        m_evEngine.reset();
    }
    evEngine->FreeBase();
    SetStage(kEnded);
    return result;
}

bool CEngineLoop::StopAsked()
{
    std::lock_guard<std::mutex> lock(m_stateMtx);
    return m_stopRequested;
}

int CEngineLoop::PassGate()
{
    // The parts are made, the listening sockets bound: whoever waits for
    // that may go on, while this loop neither listens nor serves until the
    // gate lets it (or it is asked to stop).
    SetStage(kBound);
    auto stopAsked = [this] { return StopAsked(); };
    CLoopGate::PassToListening(stopAsked);
    if (stopAsked())
        return 0;
    if (OpenParts() < 0)
        return -1;
    SetStage(kListening);
    CLoopGate::Pass(stopAsked);
    if (stopAsked())
        return 0;
    SetStage(kServing);
    return 1;
}

void CEngineLoop::Stop()
{
    {
        std::lock_guard<std::mutex> lock(m_stateMtx);
        m_stopRequested = true;
        if (m_ownThread && m_stopQueue && m_base) {
            event_base* base = m_base;
            m_stopQueue->Post([base] { event_base_loopbreak(base); });
        }
    }
    CLoopGate::Wake();
    if (!m_ownThread) {
        // A Start still at the gate leaves it now; the parts are released
        // once it has.
        std::lock_guard<std::mutex> start(m_startMtx);
        ReleaseParts();
        SetStage(kEnded);
        TakeBackStop();
        return;
    }
    if (!m_thread.joinable() || std::this_thread::get_id() == m_thread.get_id())
        return;   // the loop thread itself cannot wait for its end
    m_thread.join();
    TakeBackStop();
}

void CEngineLoop::TakeBackStop()
{
    // The run this stop ended is over: a later Start starts afresh. A stop
    // asked before any start stays, and the next Start honours it.
    std::lock_guard<std::mutex> lock(m_stateMtx);
    if (!m_started)
        return;
    m_started = false;
    m_stopRequested = false;
}

void CEngineLoop::SetStage(Stage stage)
{
    {
        std::lock_guard<std::mutex> lock(m_stageMtx);
        m_stage = stage;
    }
    m_stageCond.notify_all();
}

bool CEngineLoop::WaitBound(int timeoutMs)
{
    return WaitStage(timeoutMs, kBound);
}

bool CEngineLoop::WaitListening(int timeoutMs)
{
    return WaitStage(timeoutMs, kListening);
}

bool CEngineLoop::WaitServing(int timeoutMs)
{
    return WaitStage(timeoutMs, kServing);
}

bool CEngineLoop::WaitStage(int timeoutMs, Stage stage)
{
    std::unique_lock<std::mutex> lock(m_stageMtx);
    m_stageCond.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                         [&] { return m_stage >= stage || m_stage == kEnded; });
    return m_stage >= stage;
}
