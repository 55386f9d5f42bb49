#pragma once
#include <event2/event.h>

// Takes a libevent event off its loop, frees it and clears the pointer; a
// null pointer does nothing.
inline void EvEventFree(event*& ev)
{
    if (ev) {
        event_del(ev);
        event_free(ev);
        ev = nullptr;
    }
}
