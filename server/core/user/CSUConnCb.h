#pragma once
// The send interface of a connection object. A connection never owns its
// callback, so there is no virtual destructor to call through it.
#include <memory>

#include "base/CZDataBuf.h"
#include "net/CNetConn.h"
#include "net/CNetPkgIdx.h"
#include "net/CNetSendRule.h"

class CSUConnCb
{
public:
    virtual int SendPacket(CNetPkgIdx& idx, std::shared_ptr<CNetConn>& conn, std::shared_ptr<CZDataBuf>& pkg,
                           std::shared_ptr<CNetSendRule>& rule) = 0;

protected:
    ~CSUConnCb() = default;
};
