#pragma once
#include <QString>

// The cast out of this PC's screen and sound to one peer, as the media
// manager drives it.
class RyCastOut {
public:
    virtual ~RyCastOut() = default;
    virtual void start(int screen, int width, int height, int fps, const QString& remoteIp, int remotePortBase,
                       int localPortBase) = 0;
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;
};
