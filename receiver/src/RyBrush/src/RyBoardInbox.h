#pragma once
#include <QByteArray>
#include <QObject>
#include <QQueue>

#include <functional>

// Whiteboard batches on their way to the board, on the main thread. They
// are applied in arrival order, in slices of at most kSliceUs of work: a
// batch that comes while the main thread has spent less than a slice on
// batches since it last did other work is applied at once; later ones wait
// in the queue, and each further slice runs only after everything posted to
// the main thread before it (among it the senders' keep-alives). What waits
// is bounded: beyond kMaxPendingBytes a batch is dropped.
class RyBoardInbox : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kSliceUs = 5000;
    static constexpr qint64 kMaxPendingBytes = 4 * 1024 * 1024;

    // apply draws one batch on the board.
    explicit RyBoardInbox(std::function<void(const QByteArray&)> apply, QObject* parent = nullptr);

    // A steady clock in microseconds (tests give their own).
    void setClock(std::function<qint64()> clock) { m_clock = std::move(clock); }

    // Applies data now or queues it; false when it was dropped.
    bool take(const QByteArray& data);
    // Drops what waits.
    void clear();

    int pending() const { return m_queue.size(); }
    qint64 pendingBytes() const { return m_bytes; }
    qint64 dropped() const { return m_dropped; }

protected:
    void customEvent(QEvent* event) override;

private:
    void applyTimed(const QByteArray& data);
    void postSlice();

    std::function<void(const QByteArray&)> m_apply;
    std::function<qint64()> m_clock;
    QQueue<QByteArray> m_queue;
    qint64 m_bytes = 0;
    qint64 m_dropped = 0;
    bool m_dropping = false;
    bool m_posted = false;
    // Work on batches since the main thread last did other work, and when
    // the last of it ended.
    qint64 m_busyUs = 0;
    qint64 m_lastWorkEndUs = 0;
};
