#pragma once
// A pass: one round of work on one thread (one turn of an event loop, or a
// worker's batch of queued nodes) during which what would cost a system
// call each time (waking another thread, writing to a socket) is gathered
// and done once, when the pass ends. Outside a pass nothing is deferred.
//
// Whoever defers registers itself with AtEnd once per pass (it keeps its
// own "already registered" mark, cleared in OnPassEnd); End runs every
// registered OnPassEnd in registration order, including those registered
// by OnPassEnd itself; tasks registered with AtEndFirst run before the
// others (work handed on before the pass's writes go out, so that nothing
// a reply answers can still be waiting in the pass). Passes do not nest:
// Begin inside a pass does nothing and the outer End finishes it; End
// called from a task while the pass ends does nothing (the running End
// also runs what it registers).
#include <memory>
#include <vector>

class CLoopPassTask {
public:
    virtual ~CLoopPassTask() = default;
    // On the thread that ended the pass.
    virtual void OnPassEnd() = 0;
};

class CLoopPass {
public:
    // True while the calling thread is inside a pass.
    static bool Active();
    // Starts a pass on the calling thread; false when one is running.
    static bool Begin();
    // Ends the calling thread's pass: runs what was registered.
    static void End();
    // Only inside a pass: OnPassEnd of task runs when it ends. keep holds
    // the task alive until then (may be empty when its owner outlives
    // every pass of this thread).
    static void AtEnd(CLoopPassTask* task, std::shared_ptr<void> keep);
    // As AtEnd, but task runs before every task registered with AtEnd
    // (those registered with AtEndFirst keep their own order among them).
    static void AtEndFirst(CLoopPassTask* task, std::shared_ptr<void> keep);
    // OnPassEnd of task runs when the next pass that begins on the calling
    // thread ends, however long that takes: for leftovers that any later
    // turn can finish. The task must outlive the thread's passes.
    static void AtNextPass(CLoopPassTask* task);

    // Marks the calling thread as one that takes work in from the network
    // (a network engine's loop): a worker queue that is full may hold such
    // a thread back for a moment, which slows its reading instead of
    // letting the queue grow.
    static void MarkIntake();
    static bool IsIntake();

    // Begin and End for one scope; a scope inside a running pass leaves it
    // to the outer one.
    class Scope {
    public:
        Scope() : m_owner(Begin()) {}
        ~Scope()
        {
            if (m_owner)
                End();
        }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        bool m_owner;
    };
};
