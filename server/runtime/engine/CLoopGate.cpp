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

bool& CLoopGate::OpenFlag()
{
    static bool open = true;
    return open;
}

void CLoopGate::Close()
{
    std::lock_guard<std::mutex> lock(Mutex());
    OpenFlag() = false;
}

void CLoopGate::Open()
{
    {
        std::lock_guard<std::mutex> lock(Mutex());
        OpenFlag() = true;
    }
    Cond().notify_all();
}

bool CLoopGate::IsOpen()
{
    std::lock_guard<std::mutex> lock(Mutex());
    return OpenFlag();
}

void CLoopGate::Pass(const std::function<bool()>& leave)
{
    std::unique_lock<std::mutex> lock(Mutex());
    Cond().wait(lock, [&leave] { return OpenFlag() || (leave && leave()); });
}

void CLoopGate::Wake()
{
    // Taking the mutex orders this wake after a waiter's last check.
    { std::lock_guard<std::mutex> lock(Mutex()); }
    Cond().notify_all();
}
