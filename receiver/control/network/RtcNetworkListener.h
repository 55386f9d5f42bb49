#pragma once
// Told when the machine's network connection comes or goes. The id names
// the connection (a GUID text in braces, UTF-8); the receiver only logs it.
#include <string>

namespace rtc {

class RtcNetworkListener {
public:
    virtual ~RtcNetworkListener() = default;
    virtual void networkDisconnect(const std::string& id) = 0;
    virtual void networkConnect(const std::string& id) = 0;
};

}  // namespace rtc
