#pragma once
#include <QObject>
#include <QRect>
#include <QString>

#include <functional>

// Where a cell registers itself when the receiver's user may steer the
// sender's PC from it: the process-wide remote-input object forwards local
// mouse and keyboard input over the registered widget to that sender and
// reports the sender's cursor shapes back through the callback. The
// signatures are those of RyAirInput, so an adapter only forwards.
class RyCellInputLink {
public:
    virtual ~RyCellInputLink() = default;
    virtual void addControlWidget(QObject* widget, const QString& userId, const QRect& videoRect,
                                  std::function<void(int)> cursorCallback) = 0;
    virtual void removeControlWidget(const QString& userId) = 0;
    virtual void setVideoRect(const QString& userId, const QRect& rect) = 0;
};
