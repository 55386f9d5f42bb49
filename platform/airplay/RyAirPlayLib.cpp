#include "RyAirPlayLib.h"
#include "RyAirPlayCallback.h"

RyAirPlayLib::RyAirPlayLib() = default;

RyAirPlayLib::~RyAirPlayLib() = default;

void RyAirPlayLib::setCallback(RyAirPlayCallback* callback)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_callback = callback;
}

RyAirPlayCallback* RyAirPlayLib::callback() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_callback;
}

int RyAirPlayLib::startServer(const std::string& name, const std::string& mac, int maxConnections, bool verbose)
{
    (void)maxConnections, (void)verbose;
    RyAirPlayCallback* cb = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_started = true;
        cb = m_callback;
    }
    if (cb) {
        const std::string text = "AirPlay mirroring is not supported in this build; not announcing " + name
            + (mac.empty() ? std::string() : " (" + mac + ")");
        cb->onLog(0, text.c_str());
    }
    return -1;
}

bool RyAirPlayLib::serverStarted() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_started;
}

void RyAirPlayLib::closeConnect(int id)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_closed.insert(id);
}

bool RyAirPlayLib::isClosed(int id) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_closed.count(id) != 0;
}
