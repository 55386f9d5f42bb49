#pragma once
// What a group module reports: a group it now holds, a group it no longer
// holds, and sends on a connection.
#include <memory>
#include <string>

#include "base/CZDataBuf.h"
#include "net/CNetConn.h"
#include "net/CNetPkgIdx.h"
#include "net/CNetSendRule.h"

class CSGEMod;

class CSGEModCb
{
public:
    virtual ~CSGEModCb() = default;

    virtual void OnGroupGone(CSGEMod* src, const std::string& groupId) = 0;
    virtual void OnGroupExist(CSGEMod* src, const std::string& groupId) = 0;
    virtual int OnSendPacket(CNetPkgIdx& idx, std::shared_ptr<CNetConn>& conn, std::shared_ptr<CZDataBuf>& pkg,
                             std::shared_ptr<CNetSendRule>& rule) = 0;
};
