#pragma once
#include "RyCellClock.h"

#include <QList>
#include <QPointer>

// A clock the test moves by hand: advance() fires every timer that falls
// due on the way, in time order.
class ManualCellClock : public RyCellClock {
public:
    class Timer : public RyCellTimer {
    public:
        Timer(ManualCellClock* clock, QObject* parent) : RyCellTimer(parent), m_clock(clock) {}
        void setInterval(int ms) override { m_interval = ms; }
        int interval() const override { return m_interval; }
        void setSingleShot(bool s) override { m_single = s; }
        void start() override
        {
            m_active = true;
            m_due = m_clock->m_now + m_interval;
        }
        void stop() override { m_active = false; }
        bool isActive() const override { return m_active; }

    private:
        friend class ManualCellClock;
        ManualCellClock* m_clock;
        int m_interval = 0;
        bool m_single = false;
        bool m_active = false;
        qint64 m_due = 0;
    };

    RyCellTimer* createTimer(QObject* parent) override
    {
        auto* t = new Timer(this, parent);
        m_timers << t;
        return t;
    }

    void advance(qint64 ms)
    {
        const qint64 end = m_now + ms;
        for (;;) {
            Timer* next = nullptr;
            for (const QPointer<Timer>& t : m_timers)
                if (t && t->m_active && t->m_due <= end && (!next || t->m_due < next->m_due))
                    next = t;
            if (!next)
                break;
            m_now = next->m_due;
            if (next->m_single)
                next->m_active = false;
            else
                next->m_due += std::max(1, next->m_interval);
            emit next->timeout();
        }
        m_now = end;
    }
    qint64 now() const { return m_now; }

private:
    qint64 m_now = 0;
    QList<QPointer<Timer>> m_timers;
};
