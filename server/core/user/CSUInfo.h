#pragma once
// The login record of one connection: a copy of the login request made once
// by the login handler, with the login id the server gave. Never changed
// afterwards, so it is read without locking.
#include <cstdint>
#include <memory>
#include <string>

struct CSUInfo
{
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

using CSUInfoPtr = std::shared_ptr<CSUInfo>;
