#pragma once
#include <QObject>

// A timer as the cell uses it. Cells take their timers from a clock, so
// tests can run the 100 ms status reports and the 180 s give-up on a clock
// they advance by hand.
class RyCellTimer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual void setInterval(int ms) = 0;
    virtual int interval() const = 0;
    virtual void setSingleShot(bool singleShot) = 0;
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;

signals:
    void timeout();
};

class RyCellClock {
public:
    virtual ~RyCellClock() = default;
    virtual RyCellTimer* createTimer(QObject* parent) = 0;

    // Real time, over QTimer.
    static RyCellClock* system();
};
