#include "event/CEvEngine.h"

#include <event2/thread.h>
#include <mutex>

namespace {
// Bases made before the first use of NewBase in other static objects still
// get thread support: the switch is thrown when this library is loaded.
const int kThreadsOn = CEvEngine::UseThreads();
}  // namespace

int CEvEngine::UseThreads()
{
    static std::once_flag once;
    static int result = -1;
    std::call_once(once, [] { result = evthread_use_pthreads(); });
    return result;
}

event_base* CEvEngine::NewBase()
{
    (void)kThreadsOn;
    if (UseThreads() != 0)
        return nullptr;
    // Timers on the precise monotonic clock: on the coarse one libevent
    // uses by default a timer runs out a tick early or late, and every
    // early one wakes the loop once more to wait out the rest.
    event_config* cfg = event_config_new();
    if (!cfg)
        return nullptr;
    event_config_set_flag(cfg, EVENT_BASE_FLAG_PRECISE_TIMER);
    event_base* base = event_base_new_with_config(cfg);
    event_config_free(cfg);
    return base;
}

CEvEngine::CEvEngine(CEvEngineCb* owner) : m_owner(owner)
{
    UseThreads();
}

CEvEngine::~CEvEngine()
{
    FreeBase();
}

void CEvEngine::FreeBase()
{
    if (m_base) {
        event_base_free(m_base);
        m_base = nullptr;
    }
}
