#pragma once
// The AirPlay engine as the receiver hub drives it: created, given its
// callback, started once, asked to close a connection, deleted at exit.
//
// This build speaks no AirPlay and announces nothing on the network: AirPlay
// mirroring is not supported. startServer says so in the log and reports
// failure. Everything the engine would report reaches the callback only
// through RyAirPlayTestDriver, so the hub's AirPlay paths can be exercised.
#include <functional>
#include <mutex>
#include <set>
#include <string>

class RyAirPlayCallback;

class RyAirPlayLib {
public:
    RyAirPlayLib();
    virtual ~RyAirPlayLib();
    RyAirPlayLib(const RyAirPlayLib&) = delete;
    RyAirPlayLib& operator=(const RyAirPlayLib&) = delete;

    void setCallback(RyAirPlayCallback* callback);
    RyAirPlayCallback* callback() const;

    // name: the receiver's computer name; mac: its adapter's MAC text.
    // Returns -1: no AirPlay receiver is available in this build.
    virtual int startServer(const std::string& name, const std::string& mac, int maxConnections, bool verbose);
    bool serverStarted() const;

    // Ends a connection; the engine reports nothing more for id.
    virtual void closeConnect(int id);
    bool isClosed(int id) const;

private:
    mutable std::mutex m_mutex;
    RyAirPlayCallback* m_callback = nullptr;
    bool m_started = false;
    std::set<int> m_closed;
};
