#pragma once
// Holder of one libevent event base. The owner creates the base (through
// NewBase, which switches on libevent's pthreads support first), runs the
// loop on a thread of its choice and breaks it.
#include <event2/event.h>

#include "event/CEvEngineCb.h"

class CEvEngine {
public:
    explicit CEvEngine(CEvEngineCb* owner);
    virtual ~CEvEngine();

    CEvEngine(const CEvEngine&) = delete;
    CEvEngine& operator=(const CEvEngine&) = delete;

    // A new event base with thread support switched on; null on failure.
    static event_base* NewBase();
    // Switches on libevent's pthreads support (once per process); 0 or -1.
    static int UseThreads();

    event_base* GetBase() const { return m_base; }
    void SetBase(event_base* base) { m_base = base; }
    // event_base_free and clear.
    void FreeBase();
    CEvEngineCb* GetOwner() const { return m_owner; }

private:
    CEvEngineCb* m_owner;
    event_base* m_base = nullptr;
};
