#pragma once
#include <string>
#include <sys/types.h>

// An Xvfb started by a test on a display number it picks itself, stopped by
// its pid. start() also points DISPLAY of this process at it.
class XvfbServer {
public:
    XvfbServer() = default;
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    // Starts "Xvfb -screen 0 WxHx24 -noreset -nolisten tcp"; false when it
    // could not be started or gave no display within 10 s.
    bool start(int width, int height);
    void stop();
    const std::string& display() const { return m_display; }

    static bool available();

private:
    pid_t m_pid = -1;
    std::string m_display;
};
