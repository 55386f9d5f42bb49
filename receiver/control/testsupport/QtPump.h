#pragma once
// Waiting in tests that have receiver objects on the test's own thread: the
// Qt event loop keeps running while the test waits.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <functional>

namespace rytest {

// Runs the Qt event loop until done() holds or ms pass.
inline bool pumpUntil(const std::function<bool()>& done, int ms = 10000)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

// Runs the Qt event loop for ms.
inline void pumpFor(int ms)
{
    pumpUntil([] { return false; }, ms);
}

} // namespace rytest
