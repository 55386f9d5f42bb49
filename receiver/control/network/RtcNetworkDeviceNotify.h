#pragma once
// The receiver's network watch and adapter list.
// - instance() creates the one watch on first use (on the GUI thread) and
//   starts watching; its events reach the one listener on that thread.
// - enumerateAdapters() reads the system afresh at every call and returns
//   the usable physical adapters (wired or wireless, link up, with an IPv4
//   address and a default route), keyed by IP text.
// - computerName() is the machine's short name.
#include <QObject>

#include <memory>
#include <string>

#include "NetworkAdapterInfo.h"
#include "RtcNetworkListener.h"

namespace platform {
class NetworkWatch;
}

namespace rtc {

class RtcNetworkDeviceNotify : public QObject {
    Q_OBJECT
public:
    // The process-wide watch over the system's networks.
    static RtcNetworkDeviceNotify* instance();

    // A watch over the given system interface, started at once (tests give
    // their own; the receiver uses instance()).
    explicit RtcNetworkDeviceNotify(std::unique_ptr<platform::NetworkWatch> watch);
    ~RtcNetworkDeviceNotify() override;

    // Sets the one listener, replacing any earlier one.
    void addListener(RtcNetworkListener* listener);
    void removeListener();

    NetworkAdapterMap enumerateAdapters();
    // The name field of an adapter record. Wireless: the name of the Wi-Fi
    // network the adapter with this MAC text is connected to (with no such
    // adapter, that of the last connected wireless interface). Wired: the
    // human-readable name of the last interface whose MAC text equals mac.
    // Empty when none is found.
    std::string adapterDisplayName(bool wireless, const std::string& mac);

    // The computer's name; empty with error set to "GetComputerName()
    // failed." when the system cannot tell it.
    static std::string computerName(std::string* error = nullptr);

    // Whether watching for events could start.
    bool watching() const { return m_watching; }

private:
    class Relay;

    std::unique_ptr<platform::NetworkWatch> m_watch;
    std::unique_ptr<Relay> m_relay;
    bool m_watching = false;
};

}  // namespace rtc
