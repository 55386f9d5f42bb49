#pragma once

#include <cstdint>
#include <string>

// The identity a host logs in with; the client keeps a copy for re-login.
struct CLoginInfo {
  std::string UserId;
  std::string LoginId;
  std::string UserName;
  std::string UserKey;
  std::string UserUUID;
  std::string UserToken;
  std::string UExtInfo;
  std::string DeviceId;
  uint32_t DeviceType = 0;
};
