#pragma once
// A connection whose socket events call back into it on the event loop. It
// knows itself by a weak pointer, so a handler runs with the connection
// kept alive through the owner's callbacks, which may close and release
// it; an event that arrives after the last owner let go does nothing.
#include <event2/event.h>
#include <memory>

template <class T>
class CLoopEventTarget {
public:
    void SetSelf(const std::shared_ptr<T>& self) { m_self = self; }

protected:
    // The connection's own owning pointer; empty once the last owner let go.
    std::shared_ptr<T> Self() const { return m_self.lock(); }

    // An event callback for event_new, with the connection (T*) as arg.
    template <void (T::*Handler)()>
    static void Dispatch(evutil_socket_t, short, void* arg)
    {
        T* target = static_cast<T*>(arg);
        if (!target)
            return;
        std::shared_ptr<T> self = target->CLoopEventTarget<T>::m_self.lock();
        if (!self)
            return;
        (self.get()->*Handler)();
    }

private:
    std::weak_ptr<T> m_self;
};
