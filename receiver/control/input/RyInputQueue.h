#pragma once
// What waits between the thread that receives remote input (the signalling
// library's) and the thread that injects it: input messages in the order
// they arrived, and the points at which mouse control changes hands.
//
// A pointer move merges into the pointer move of the same sender queued
// last, when no input of that sender and no change of control lies between
// them: of a run of moves only the newest position is injected. Presses,
// releases, wheel turns, keys, text, touch and every other kind are never
// merged away, and nothing moves past another entry of its own sender or
// past a change of control. Not thread-safe: its owner locks around it.
#include <QJsonObject>
#include <QString>
#include <QtGlobal>

#include <cstddef>
#include <deque>
#include <map>

struct RyInputEntry {
    enum class Kind {
        Input,    // a message of userId
        Grant,    // userId asked for mouse control; ticket names the answer
        Release,  // userId gave mouse control up
    };
    Kind kind = Kind::Input;
    QString userId;
    int type = 0;         // Input: the message's "type"
    QJsonObject message;  // Input: the whole message
    quint64 ticket = 0;   // Grant
    int moves = 1;        // Input: how many pointer moves it stands for
};

class RyInputQueue {
public:
    // The most input entries that wait at once; changes of control are
    // always taken.
    explicit RyInputQueue(size_t capacity);

    // Appends (or merges) entry. False when it is input and the queue is
    // full: the entry is dropped.
    bool push(RyInputEntry entry);
    // Takes the oldest entry; false when none waits.
    bool pop(RyInputEntry* entry);

    bool empty() const { return m_entries.empty(); }
    size_t size() const { return m_entries.size(); }
    void clear();

private:
    std::deque<RyInputEntry> m_entries;
    size_t m_capacity;
    quint64 m_frontSeq = 0;  // sequence number of m_entries.front()
    quint64 m_nextSeq = 0;   // sequence number of the next entry
    quint64 m_barrier = 0;   // entries numbered below it take no merge
    // The sequence number of each waiting sender's newest entry.
    std::map<QString, quint64> m_newest;
};
