#pragma once
// What waits between the thread that receives remote input (the signalling
// library's) and the thread that injects it: each sender's input messages
// in the order they arrived, and the points of that order at which the
// sender's own requests changed who steers (commands 8 and 9).
//
// Entries are served oldest first across senders, but a sender whose
// oldest entry is a request for control that has no answer yet waits,
// alone: nothing of another sender waits behind it. Nothing moves past
// another entry of its own sender.
//
// A pointer move merges into its sender's newest entry when that is a
// pointer move: of a run of moves only the newest position is injected.
// A run of a sender's control entries, with no input of it between, is
// one entry: what the run left behind. Presses, releases, wheel turns,
// keys, text and touch are never merged away.
//
// Bounds: input entries in all and per sender, control entries in all and
// per sender. Input past a bound is dropped, and the entry of its sender
// before it is marked: once that is served, whatever the sender's input
// holds down is let go, so no release is lost whose press was injected.
// A sender at its bound of control entries loses its input queued after
// its newest one instead, and the new one merges into it.
//
// Not thread-safe: its owner locks around it.
#include <QJsonObject>
#include <QString>
#include <QtGlobal>

#include <cstddef>
#include <deque>
#include <map>
#include <set>

struct RyInputEntry {
    enum class Kind {
        Input,    // a message of userId
        Control,  // userId's own change of control at this point of its input
    };
    Kind kind = Kind::Input;
    QString userId;
    int type = 0;         // Input: the message's "type"
    QJsonObject message;  // Input: the whole message
    int moves = 1;        // Input: how many pointer moves it stands for

    // Control, in this order: the sender gave control up (command 9), then
    // asked for it (command 8; ticket names the question, 0: none asked).
    bool givesUp = false;
    quint64 ticket = 0;
    bool answered = false;  // the question was answered...
    bool steers = false;    // ...and the sender steers after it

    // The sender's input queued right after this entry was dropped: once
    // this entry is served, what the sender's input holds down is let go.
    bool releaseAfter = false;
};

class RyInputQueue {
public:
    struct Bounds {
        size_t input = 4096;          // input entries in all
        size_t inputPerSender = 1024; // input entries of one sender
        size_t control = 1024;        // control entries in all
        size_t controlPerSender = 4;  // control entries of one sender
    };
    enum class Push {
        Taken,   // queued as an entry of its own
        Merged,  // merged into the sender's newest entry
        Dropped, // past a bound: not queued
    };

    explicit RyInputQueue(Bounds bounds);
    explicit RyInputQueue(size_t inputCapacity);

    Push push(RyInputEntry entry);
    // Takes the oldest entry of a sender that is not waiting for an answer;
    // false when there is none.
    bool pop(RyInputEntry* entry);

    // Answers the question of ticket when it waits unanswered; false when
    // no entry asks it (taken, merged away, dropped) or it was answered.
    bool answer(quint64 ticket, bool steers);
    // Whether the question of ticket waits (answered or not).
    bool asks(quint64 ticket) const { return m_askedBy.count(ticket) > 0; }
    // The oldest question of userId that waits for its answer; 0: none.
    quint64 openQuestion(const QString& userId) const;
    // Whether any entry of userId waits.
    bool waits(const QString& userId) const;
    // Drops every entry of userId.
    void dropSender(const QString& userId);
    // A sender whose input was dropped while nothing of it waited: what its
    // input holds down is to be let go now. False when there is none.
    bool takeReleaseDue(QString* userId);

    bool empty() const { return m_inputCount + m_controlCount == 0; }
    size_t size() const { return m_inputCount + m_controlCount; }
    size_t controlCount() const { return m_controlCount; }
    void clear();

private:
    struct Slot {
        quint64 seq;
        RyInputEntry entry;
    };
    using Line = std::deque<Slot>;

    bool isControl(const Slot& s) const { return s.entry.kind == RyInputEntry::Kind::Control; }
    bool blocked(const Line& line) const;
    size_t controlsOf(const QString& userId) const;
    void dropped(const QString& userId);
    void forget(const Slot& s);
    static void mergeControl(RyInputEntry& into, const RyInputEntry& next);

    Bounds m_bounds;
    std::map<QString, Line> m_lines;
    std::map<QString, size_t> m_inputOf;
    std::map<QString, size_t> m_controlOf;
    std::map<quint64, QString> m_askedBy;  // ticket -> sender, while it waits
    std::set<QString> m_releaseDue;
    size_t m_inputCount = 0;
    size_t m_controlCount = 0;
    quint64 m_nextSeq = 0;
};
