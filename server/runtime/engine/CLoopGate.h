#pragma once
// Holds every network loop of the process at the door of its event loop
// while the server makes its listeners. A loop that has made its parts
// (listening sockets bound, helper loops started) waits here before it
// serves a single event; connections meanwhile wait in the listen backlog
// and datagrams in the socket buffer. The server closes the gate before it
// starts its engines and opens it once every engine reported its parts
// made, so a listener that cannot be made ends the start before anyone was
// served. Open unless someone closed it (engines used on their own).
#include <condition_variable>
#include <functional>
#include <mutex>

class CLoopGate {
public:
    // Loops that reach the gate from now on wait.
    static void Close();
    // Lets every waiting loop and all later ones through.
    static void Open();
    static bool IsOpen();
    // Returns once the gate is open or leave() is true; leave is checked
    // under the gate's mutex, on every Wake.
    static void Pass(const std::function<bool()>& leave);
    // Makes waiting loops check their leave condition again (a loop asked
    // to stop before it ran).
    static void Wake();

private:
    static std::mutex& Mutex();
    static std::condition_variable& Cond();
    static bool& OpenFlag();
};
