#pragma once
// Datagrams a KCP session emits while its connection's mutex is held wait
// here, one queue per thread, and leave once the mutex is released: a send
// (a system call that on loopback also runs the peer's receive) then holds
// no lock that a loop or another worker waits for.
//
// A connection method opens a Scope before it takes its mutex; the session
// output of that thread is queued while any Scope is open, and the
// outermost Scope sends the queue, in order, each datagram through the
// connection that emitted it, when it closes (after the mutex, which was
// taken later, has been released). Output outside every Scope is sent at
// once by the caller.
#include <cstddef>
#include <vector>

class CKcpConn;

class CKcpDeferredSends {
public:
  class Scope {
  public:
    Scope();
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
  };

  // True while the calling thread has a Scope open: output is to be queued.
  static bool Deferring();
  // Queues a copy of one datagram of conn (which outlives the Scope).
  static void Add(CKcpConn* conn, const char* data, int len);

private:
  struct Entry {
    CKcpConn* conn;
    size_t at;
    int len;
  };
  struct Queue {
    int depth = 0;
    std::vector<char> bytes;
    std::vector<Entry> entries;
  };
  static Queue& Thread();
  static void SendAll(Queue& q);
};
