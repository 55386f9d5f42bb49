#pragma once
// Copies of shared parts that a thread keeps for the rest of its pass (see
// CLoopPass), so that a hot path reading a part many times a pass takes
// its reference once: each copy of a std::shared_ptr writes the part's
// reference count, one cache line shared by every thread that sends. Each
// copy is found by its part's key and version; a part that changed gets a
// new copy and the old one stays until the pass ends, so nothing handed
// out during the pass is freed before it ends. All of a thread's copies
// are let go when its pass ends.
#include <cstdint>
#include <memory>

class CPassCopies {
public:
    // The raw pointer of the calling thread's copy of key at version (null
    // is a valid copy: the part was empty), and true; false when the thread
    // holds no such copy.
    static bool Find(const void* key, uint64_t version, void*& raw);
    // Inside a pass only: keeps ptr as the thread's copy of key at version
    // until the pass ends; false outside a pass (nothing kept).
    static bool Keep(const void* key, uint64_t version, std::shared_ptr<void> ptr, void* raw);
    // A version no part has had yet (process-wide, so that a part made
    // where another was freed never matches a copy of the old one).
    static uint64_t NextVersion();
};
