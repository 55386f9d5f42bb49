#pragma once
// Holds every network loop of the process at the door of its event loop
// while the server makes its listeners, in two steps. A loop that has made
// its parts (listening sockets bound but not listening, helper loops
// started) waits here; a client's connect is refused meanwhile. Once every
// engine reported its sockets bound, the server lets the loops listen
// (AllowListening): each makes its sockets take connections and waits
// again, serving nothing; connections wait in the listen backlog and
// datagrams in the socket buffer. Once every engine reported it listens,
// the server opens the gate. A listener that cannot be bound thus ends the
// start before any socket took a connection, and none is served before
// every listener is made. Open unless someone closed it (engines used on
// their own).
#include <condition_variable>
#include <functional>
#include <mutex>

class CLoopGate {
public:
    // Loops that reach the gate from now on wait, and do not listen.
    static void Close();
    // Loops may listen, but still serve nothing.
    static void AllowListening();
    // Lets every waiting loop and all later ones through.
    static void Open();
    static bool IsOpen();
    static bool MayListen();
    // Return once the loops may listen (PassToListening) or the gate is
    // open (Pass), or leave() is true; leave is checked under the gate's
    // mutex, on every Wake.
    static void PassToListening(const std::function<bool()>& leave);
    static void Pass(const std::function<bool()>& leave);
    // Makes waiting loops check their leave condition again (a loop asked
    // to stop before it ran).
    static void Wake();
    // Loops that listen and wait in Pass for the gate to open, now.
    static int WaitingToServe();

private:
    enum Stage { kHeld, kListening, kOpen };

    static void SetStage(Stage stage);
    static void WaitFor(Stage stage, const std::function<bool()>& leave);
    static std::mutex& Mutex();
    static std::condition_variable& Cond();
    static Stage& CurrentStage();
    static int& ServeWaiters();
};
