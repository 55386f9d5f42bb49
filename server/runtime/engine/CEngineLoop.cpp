#include "engine/CEngineLoop.h"

#include <chrono>
#include <cstdio>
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
    if (!m_ownThread)
        return CreateParts() < 0 ? -1 : OpenParts();
    {
        std::lock_guard<std::mutex> lock(m_stateMtx);
        m_stopRequested = false;
    }
    m_running = 0;
    try {
        m_thread = std::thread(&CEngineLoop::ThreadMain, this);
    } catch (const std::system_error&) {
        LogError(Text("Thread Start Failed!"));
        return -1;
    }
    if (!m_quiet)
        LogInfo(Text("Thread Start!"));
    return 0;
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
        m_running = -1;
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
    m_running = -1;
    return result;
}

int CEngineLoop::PassGate()
{
    // The parts are made, the listening sockets bound: whoever waits for
    // that may go on, while this loop neither listens nor serves until the
    // gate lets it (or it is asked to stop).
    m_running = 1;
    auto stopAsked = [this] {
        std::lock_guard<std::mutex> lock(m_stateMtx);
        return m_stopRequested;
    };
    CLoopGate::PassToListening(stopAsked);
    if (stopAsked())
        return 0;
    if (OpenParts() < 0)
        return -1;
    m_running = 2;
    CLoopGate::Pass(stopAsked);
    return stopAsked() ? 0 : 1;
}

void CEngineLoop::Stop()
{
    if (!m_ownThread) {
        ReleaseParts();
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_stateMtx);
        m_stopRequested = true;
        if (m_stopQueue && m_base) {
            event_base* base = m_base;
            m_stopQueue->Post([base] { event_base_loopbreak(base); });
        }
    }
    CLoopGate::Wake();
    if (!m_thread.joinable() || std::this_thread::get_id() == m_thread.get_id())
        return;   // the loop thread itself cannot wait for its end
    m_thread.join();
}

bool CEngineLoop::WaitRunning(int timeoutMs)
{
    // Bound counts while the gate holds the loop before it listens.
    return WaitState(timeoutMs, [this] { return m_running == 2 || (m_running == 1 && !CLoopGate::MayListen()); });
}

bool CEngineLoop::WaitListening(int timeoutMs)
{
    return WaitState(timeoutMs, [this] { return m_running == 2; });
}

template <class TReached>
bool CEngineLoop::WaitState(int timeoutMs, TReached reached)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!reached() && m_running != -1 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return reached();
}
