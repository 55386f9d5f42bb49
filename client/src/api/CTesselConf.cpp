#include "CTesselConf.h"

#include <initializer_list>
#include <string>
#include <utility>

namespace {

// A moved-from std::string is only "valid but unspecified": make it empty.
void ClearReserved(CTesselConf& c) {
  for (std::string* s : {&c.Reserved1, &c.Reserved2, &c.Reserved3, &c.Reserved4, &c.Reserved5, &c.Reserved6}) {
    s->clear();
  }
}

}  // namespace

CTesselConf::CTesselConf()
    : MultiLogin(false),
      ConnectRetry(3),
      ReconnectMax(5),
      ReconnectMsec(5000),
      NetProto(1),
      KeepaliveEnable(true),
      KeepaliveTimeoutMsec(15000) {}

CTesselConf::CTesselConf(const CTesselConf& other) = default;

CTesselConf::CTesselConf(CTesselConf&& other) noexcept
    : MultiLogin(other.MultiLogin),
      ConnectRetry(other.ConnectRetry),
      ReconnectMax(other.ReconnectMax),
      ReconnectMsec(other.ReconnectMsec),
      NetProto(other.NetProto),
      Reserved1(std::move(other.Reserved1)),
      Reserved2(std::move(other.Reserved2)),
      Reserved3(std::move(other.Reserved3)),
      Reserved4(std::move(other.Reserved4)),
      Reserved5(std::move(other.Reserved5)),
      Reserved6(std::move(other.Reserved6)),
      KeepaliveEnable(other.KeepaliveEnable),
      KeepaliveTimeoutMsec(other.KeepaliveTimeoutMsec) {
  ClearReserved(other);
}

CTesselConf& CTesselConf::operator=(const CTesselConf& other) = default;

CTesselConf& CTesselConf::operator=(CTesselConf&& other) noexcept {
  if (this == &other) {
    return *this;
  }
  MultiLogin = other.MultiLogin;
  ConnectRetry = other.ConnectRetry;
  ReconnectMax = other.ReconnectMax;
  ReconnectMsec = other.ReconnectMsec;
  NetProto = other.NetProto;
  Reserved1 = std::move(other.Reserved1);
  Reserved2 = std::move(other.Reserved2);
  Reserved3 = std::move(other.Reserved3);
  Reserved4 = std::move(other.Reserved4);
  Reserved5 = std::move(other.Reserved5);
  Reserved6 = std::move(other.Reserved6);
  ClearReserved(other);
  KeepaliveEnable = other.KeepaliveEnable;
  KeepaliveTimeoutMsec = other.KeepaliveTimeoutMsec;
  return *this;
}

CTesselConf::~CTesselConf() = default;
