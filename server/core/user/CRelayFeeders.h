#pragma once
// The senders that feed one recipient with one-to-one messages, and the one
// place that decides, for that recipient, who is held and who is cut.
//
// Every message routed to the recipient is counted against its sender (by
// connection) in windows of kWindowMs; a sender's rate is the larger of its
// current and its last window. While what waits for the recipient is above
// kHoldBytes, a sender whose rate passes its share is held: the share is the
// recipient's room divided among the senders that fed it lately, so a crowd
// of senders that are each small is held together; above kHoldAllBytes
// every sender is. A sender whose average
// over the last kLightWindows windows (fewer for a sender that is new) is at
// or under kLightRateBytes is light (the average over a span longer than a
// hold, so that what a held sender had sent meanwhile and is read at once
// when the hold ends does not make it heavy): its hold never ends it, and its messages may use room that a
// heavier sender's may not.
//
// When a message would take the recipient's backlog past what one-to-one
// messages may take of it, it is refused, and the sender with the largest
// part of what was sent to the recipient lately is cut (never a light one,
// never the recipient). The top kServerRoomBytes of a recipient's bound stay
// for what the server itself sends it: acknowledgements, answers, notices.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

class CNetConn;

class CRelayFeeders {
public:
    static constexpr int64_t kWindowMs = 1000;
    // Above this much waiting for the recipient, senders over their share
    // are held; they read again once it is down to kResumeBytes.
    static constexpr size_t kHoldBytes = 524288;
    static constexpr size_t kResumeBytes = 262144;
    // Above this much, every sender is held, a light one too: its messages
    // wait rather than be refused.
    static constexpr size_t kHoldAllBytes = 655360;
    // The recipient's room that its senders share, per window.
    static constexpr int64_t kRoomBytes = 524288;
    // A share is never above this (one sender alone) nor below kMinShareBytes.
    static constexpr int64_t kMaxShareBytes = 131072;
    static constexpr int64_t kMinShareBytes = 4096;
    // A sender that sends at most this much a window is never cut.
    static constexpr int64_t kLightRateBytes = 65536;
    // Longer than the longest hold (CRecipientGate::kMaxHoldMs), so that a
    // sender is judged over more than one hold and what followed it.
    static constexpr int kLightWindows = 16;
    // Of a recipient's bound: what stays for the server's own packets, and
    // what only light senders' messages may take below it.
    static constexpr size_t kServerRoomBytes = 262144;
    static constexpr size_t kLightRoomBytes = 131072;
    // Senders kept per recipient at most; the idle ones go first.
    static constexpr size_t kMaxFeeders = 4096;

    struct Note {
        int64_t Rate = 0;      // the sender's rate, this message included
        size_t Feeders = 0;    // senders that fed the recipient lately
        bool Light = true;     // the sender is light
    };

    // A message of bytes from the connection, routed to the recipient; any
    // thread.
    Note Count(const std::shared_ptr<CNetConn>& from, int64_t bytes, int64_t nowMs);
    // The rate above which a sender is held, among that many senders.
    static int64_t Share(size_t feeders);
    // Whether the connection is a light sender to the recipient now.
    bool IsLight(CNetConn& from, int64_t nowMs);
    // The feeder with the largest part of what was sent in the current and
    // the last window that is not light and not being ended, or null.
    std::shared_ptr<CNetConn> Largest(int64_t nowMs);
    // What one-to-one messages may take of a backlog bound of limit bytes,
    // for a light sender or another.
    static size_t RelayCap(size_t limit, bool light);
    size_t Size();
    // A message to the recipient was dropped: true for the first of a
    // window (the one worth a record).
    bool NoteDrop(int64_t nowMs);

private:
    struct Feeder {
        std::weak_ptr<CNetConn> Conn;
        int64_t Since = 0;
        int64_t WindowStart = 0;
        // Bytes of the current window, then of the ones before it.
        int64_t Windows[kLightWindows] = {};
    };
    // m_mtx held: rolls the feeder's windows forward to now.
    static void Roll(Feeder& f, int64_t nowMs);
    static int64_t Rate(const Feeder& f) { return f.Windows[0] > f.Windows[1] ? f.Windows[0] : f.Windows[1]; }
    static int64_t Recent(const Feeder& f);
    static bool Light(const Feeder& f);
    // m_mtx held: drops feeders idle for kLightWindows windows, gone, or (past
    // kMaxFeeders) the quietest.
    void PruneLocked(int64_t nowMs);

    std::mutex m_mtx;
    // By connection id.
    std::unordered_map<uint64_t, Feeder> m_feeders;
    int64_t m_lastPrune = 0;
    int64_t m_lastDropNote = -kWindowMs;
};
