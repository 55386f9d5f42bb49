#pragma once
// A group engine's callbacks for tests that look only at what reaches the
// connections: the engine's reports go nowhere, its packets straight onto
// the connection.
#include <memory>
#include <string>

#include "gengine/CSGEngine.h"

class QuietGroupCb : public CSGEngineCb {
public:
    void OnGroupGone(CSGEngine*, const std::string&) override {}
    void OnGroupExist(CSGEngine*, const std::string&) override {}
    int OnSendPacket(CNetPkgIdx&, std::shared_ptr<CNetConn>& conn, std::shared_ptr<CZDataBuf>& pkg,
                     std::shared_ptr<CNetSendRule>&) override
    {
        return conn ? conn->SendData(pkg) : -1;
    }
};
