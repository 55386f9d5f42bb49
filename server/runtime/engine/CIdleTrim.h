#pragma once
// Gives the allocator's free memory back to the system once the server has
// gone quiet after being busy. A burst leaves the freed buffers of its
// queues and connections in the allocator's arenas, where they keep the
// resident size up long after the load has gone; the allocator is told to
// release them (glibc's malloc_trim) when a check period passes without
// activity.
//
// The network loops report their turns and the work modules their passes
// (Note, any thread, a few relaxed atomic operations); a connection let go
// counts as a turn, so that thousands of peers ended at once (an
// inactivity time-out of peers that vanished) are a burst like thousands of
// messages: their buffers and tables go back once it is over. Nothing is armed
// while the server is idle: the first report after a quiet time arms the
// one-shot check, which re-arms itself while activity goes on and, when a
// period with kBusyTurns or more came before, trims once when a period
// passes with none.
// One process-wide instance may be installed; Note without one does
// nothing.
#include <event2/event.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "event/CEvTimer.h"
#include "event/CEvTimerCb.h"

class CIdleTrim : public CEvTimerCb {
public:
    // A thread reports its turns in batches of this many.
    static constexpr uint32_t kTurnBatch = 64;
    static constexpr uint32_t kCheckPeriodMs = 1000;
    // A period with at least this many turns was a burst worth a trim once
    // it is over; a trickle of keepalives never is.
    static constexpr uint32_t kBusyTurns = 512;

    using TrimFn = std::function<void()>;

    // base: the loop the check runs on; null for none (the owner calls
    // Check itself). trim defaults to malloc_trim(0).
    explicit CIdleTrim(event_base* base, TrimFn trim = TrimFn(), uint32_t periodMs = kCheckPeriodMs);
    ~CIdleTrim() override;
    CIdleTrim(const CIdleTrim&) = delete;
    CIdleTrim& operator=(const CIdleTrim&) = delete;

    // Makes the check's timer (disarmed); 0 or -1.
    int Init();

    // turns turns of a loop (or connections let go) on the calling thread.
    void Note(uint32_t turns = 1);
    // The check: 1 trimmed, 0 still busy (armed again), -1 quiet with
    // nothing to give back (disarmed).
    int Check();
    // Whether the check is waiting for its time.
    bool IsArmed() const { return m_armed.load(); }
    uint64_t Trims() const { return m_trims.load(); }

    // The process's instance for Noted turns (null to remove); the caller
    // keeps it alive until it is removed.
    static void Install(CIdleTrim* trim);
    // A turn of the calling thread's loop, for the installed instance.
    static void NoteTurn();
    // conns connections let go on the calling thread, for the installed
    // instance.
    static void NoteReleased(size_t conns);

    void OnTimer(CEvTimer* timer) override;

private:
    void Arm();

    event_base* m_base;
    TrimFn m_trim;
    uint32_t m_periodMs;
    std::shared_ptr<CEvTimer> m_timer;
    std::atomic<uint64_t> m_turns{0};
    std::atomic<bool> m_armed{false};
    bool m_dirty = false;   // activity since the last trim (the check's thread only)
    std::atomic<uint64_t> m_trims{0};

    static std::atomic<CIdleTrim*> s_installed;
};
