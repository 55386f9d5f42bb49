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
// Two give-ups of a sender with nothing between are one. Questions never
// merge: each is decided, and answered, on its own. Presses, releases,
// wheel turns, keys, text and touch are never merged away.
//
// Bounds: input entries and their bytes in all and per sender, questions
// in all and per sender. The input of the sender that steers has a share of its own of
// the bound of all (one sender's bound, at most half): the input of senders that wait
// for an answer cannot take it. Input past a bound is dropped, and the
// entry of its sender before it is marked: once that is served, whatever
// the sender's input holds down is let go, so no release is lost whose
// press was injected. A question past a bound is refused (not queued). A
// give-up is never refused: its sender's questions and input bound it.
//
// Not thread-safe: its owner locks around it.
#include <QJsonObject>
#include <QString>
#include <QtGlobal>

#include <cstddef>
#include <deque>
#include <map>
#include <set>
#include <vector>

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
    size_t bytes = 0;     // Input: the size of the message as it came

    // Control: the sender gave control up (command 9), or asked for it
    // (command 8; ticket names the question).
    bool givesUp = false;
    quint64 ticket = 0;
    // What the main thread handed for the question once it dispatched the
    // command: until then the question holds back its sender's input.
    bool handed = false;
    bool allowed = false;  // the command may be granted (nothing forbids it)
    QString name;          // the sender's name, for whoever shows the holder

    // Input: queued as the input of the sender that steers (its own share).
    bool holderShare = false;

    // The sender's input queued right after this entry was dropped: once
    // this entry is served, what the sender's input holds down is let go.
    bool releaseAfter = false;
};

class RyInputQueue {
public:
    struct Bounds {
        size_t input = 4096;          // input entries in all
        size_t inputPerSender = 1024; // input entries of one sender
        size_t bytes = 8 * 1024 * 1024;          // bytes of input messages in all
        size_t bytesPerSender = 2 * 1024 * 1024; // bytes of one sender's
        size_t control = 1024;        // questions in all
        size_t controlPerSender = 4;  // questions of one sender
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

    // Hands the main thread's part of the question of ticket when it waits
    // and was not handed yet; false otherwise (taken, dropped, handed).
    bool hand(quint64 ticket, bool allowed, const QString& name);
    // Whether the question of ticket waits (handed or not).
    bool asks(quint64 ticket) const { return m_askedBy.count(ticket) > 0; }
    // The oldest question of userId that waits for the main thread's part;
    // 0: none.
    quint64 openQuestion(const QString& userId) const;
    // Whether any entry of userId waits.
    bool waits(const QString& userId) const;
    // Drops every entry of userId; the tickets of its questions that were
    // handed (and so wait for a decision) go to *handed.
    void dropSender(const QString& userId, std::vector<quint64>* handed = nullptr);
    // A sender whose input was dropped while nothing of it waited: what its
    // input holds down is to be let go now. False when there is none.
    bool takeReleaseDue(QString* userId);

    bool empty() const { return size() == 0; }
    size_t size() const { return m_inputCount + m_controlCount + m_giveUpCount; }
    size_t controlCount() const { return m_controlCount; }
    // Questions handed and not yet served (being decided).
    size_t handedCount() const { return m_handedCount; }
    // Bytes of the input entries that wait.
    size_t bytes() const { return m_bytes; }
    // Drops everything; the tickets of handed questions go to *handed.
    void clear(std::vector<quint64>* handed = nullptr);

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

    Bounds m_bounds;
    std::map<QString, Line> m_lines;
    std::map<QString, size_t> m_inputOf;
    std::map<QString, size_t> m_bytesOf;
    std::map<QString, size_t> m_controlOf;  // questions of each sender
    std::map<quint64, QString> m_askedBy;  // ticket -> sender, while it waits
    std::set<QString> m_releaseDue;
    size_t m_inputCount = 0;
    size_t m_holderInput = 0;    // of them, in the share of the sender that steers
    size_t m_controlCount = 0;   // questions
    size_t m_giveUpCount = 0;
    size_t m_handedCount = 0;
    size_t m_bytes = 0;
    quint64 m_nextSeq = 0;
};
