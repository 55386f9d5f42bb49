#include "RyBoardInbox.h"

#include <QCoreApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QEvent>

namespace {

QEvent::Type sliceEvent()
{
    static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
    return type;
}

qint64 steadyMicroseconds()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.nsecsElapsed() / 1000;
}

} // namespace

RyBoardInbox::RyBoardInbox(std::function<void(const QByteArray&)> apply, QObject* parent)
    : QObject(parent)
    , m_apply(std::move(apply))
    , m_clock(steadyMicroseconds)
{
}

bool RyBoardInbox::take(const QByteArray& data)
{
    if (m_queue.isEmpty() && !m_posted) {
        // A pause since the last batch: the main thread was free for other
        // work meanwhile.
        if (m_clock() - m_lastWorkEndUs > kSliceUs)
            m_busyUs = 0;
        if (m_busyUs < kSliceUs) {
            applyTimed(data);
            return true;
        }
    }
    if (m_bytes + data.size() > kMaxPendingBytes) {
        ++m_dropped;
        if (!m_dropping)
            qDebug() << "receiveData ========== board busy, batches dropped from" << m_queue.size() << "waiting";
        m_dropping = true;
        return false;
    }
    m_queue.enqueue(data);
    m_bytes += data.size();
    postSlice();
    return true;
}

void RyBoardInbox::clear()
{
    m_queue.clear();
    m_bytes = 0;
    m_dropping = false;
}

void RyBoardInbox::customEvent(QEvent* event)
{
    if (event->type() != sliceEvent()) {
        QObject::customEvent(event);
        return;
    }
    m_posted = false;
    // Everything posted before this slice has run.
    m_busyUs = 0;
    while (!m_queue.isEmpty() && m_busyUs < kSliceUs) {
        const QByteArray data = m_queue.dequeue();
        m_bytes -= data.size();
        applyTimed(data);
    }
    if (!m_queue.isEmpty())
        postSlice();
    else
        m_dropping = false;
}

void RyBoardInbox::applyTimed(const QByteArray& data)
{
    const qint64 start = m_clock();
    m_apply(data);
    m_lastWorkEndUs = m_clock();
    m_busyUs += m_lastWorkEndUs - start;
}

void RyBoardInbox::postSlice()
{
    if (m_posted)
        return;
    m_posted = true;
    QCoreApplication::postEvent(this, new QEvent(sliceEvent()));
}
