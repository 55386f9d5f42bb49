#include "engine/CLoopGate.h"

std::mutex& CLoopGate::Mutex()
{
    static std::mutex m;
    return m;
}

std::condition_variable& CLoopGate::Cond()
{
    static std::condition_variable c;
    return c;
}

CLoopGate::Stage& CLoopGate::CurrentStage()
{
    static Stage stage = kOpen;
    return stage;
}

int& CLoopGate::ServeWaiters()
{
    static int waiters = 0;
    return waiters;
}

void CLoopGate::SetStage(Stage stage)
{
    {
        std::lock_guard<std::mutex> lock(Mutex());
        CurrentStage() = stage;
    }
    Cond().notify_all();
}

void CLoopGate::Close()
{
    SetStage(kHeld);
}

void CLoopGate::AllowListening()
{
    SetStage(kListening);
}

void CLoopGate::Open()
{
    SetStage(kOpen);
}

bool CLoopGate::IsOpen()
{
    std::lock_guard<std::mutex> lock(Mutex());
    return CurrentStage() == kOpen;
}

bool CLoopGate::MayListen()
{
    std::lock_guard<std::mutex> lock(Mutex());
    return CurrentStage() != kHeld;
}

void CLoopGate::WaitFor(Stage stage, const std::function<bool()>& leave)
{
    std::unique_lock<std::mutex> lock(Mutex());
    const bool toServe = stage == kOpen;
    if (toServe)
        ++ServeWaiters();
    Cond().wait(lock, [&] { return CurrentStage() >= stage || (leave && leave()); });
    if (toServe)
        --ServeWaiters();
}

void CLoopGate::PassToListening(const std::function<bool()>& leave)
{
    WaitFor(kListening, leave);
}

void CLoopGate::Pass(const std::function<bool()>& leave)
{
    WaitFor(kOpen, leave);
}

void CLoopGate::Wake()
{
    // Taking the mutex orders this wake after a waiter's last check.
    { std::lock_guard<std::mutex> lock(Mutex()); }
    Cond().notify_all();
}

int CLoopGate::WaitingToServe()
{
    std::lock_guard<std::mutex> lock(Mutex());
    return ServeWaiters();
}
