#include "RyCellClock.h"

#include <QTimer>

namespace {

class QtCellTimer : public RyCellTimer {
public:
    explicit QtCellTimer(QObject* parent) : RyCellTimer(parent)
    {
        connect(&m_timer, &QTimer::timeout, this, &RyCellTimer::timeout);
    }
    void setInterval(int ms) override { m_timer.setInterval(ms); }
    int interval() const override { return m_timer.interval(); }
    void setSingleShot(bool singleShot) override { m_timer.setSingleShot(singleShot); }
    void start() override { m_timer.start(); }
    void stop() override { m_timer.stop(); }
    bool isActive() const override { return m_timer.isActive(); }

private:
    QTimer m_timer;
};

class SystemClock : public RyCellClock {
public:
    RyCellTimer* createTimer(QObject* parent) override { return new QtCellTimer(parent); }
};

} // namespace

RyCellClock* RyCellClock::system()
{
    static SystemClock clock;
    return &clock;
}
