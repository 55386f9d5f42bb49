// Runs a TCP engine on 127.0.0.1:<port> with the logger configured by
// <config>; used by the engine tests to watch the process end when the
// port cannot be had. Exits 0 when the engine is still running after 5 s.
#include <chrono>
#include <cstdlib>
#include <thread>

#include "log/CDLogOpt.h"
#include "tcp/CTcpEngine.h"

namespace {
class NullOwner : public CTcpEngineCb {
public:
    int ProcessTcpEngineRecvData(CTcpEngine*, std::shared_ptr<CTcpConn>&, std::shared_ptr<CZDataBuf>&) override
    {
        return 0;
    }
    void ProcessTcpEngineDisconn(CTcpEngine*, std::shared_ptr<CTcpConn>&) override {}
    void ProcessTcpEngineError(CTcpEngine*) override {}
    int ProcessTcpEnginePacket(CNetPkgIdx&, std::shared_ptr<CNetConn>&, std::shared_ptr<CZDataBuf>&) override
    {
        return 0;
    }
    void ProcessTcpEngineSendResult(CNetCacheNode*, CNetResult&) override {}
};
}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    CDLogBase base;
    base.AppName = "signalling";
    base.AppVersion = "0.0.1";
    base.ConfigPath = argv[1];
    CDLogOpt::Instance()->Start(base);
    CDLogOpt::Instance()->LogAppVersion();

    CTcpEngineConf conf;
    conf.EnableV4 = true;
    conf.LocalAddrV4.IP = "127.0.0.1";
    conf.LocalAddrV4.Port = static_cast<uint16_t>(std::atoi(argv[2]));
    NullOwner owner;
    CTcpEngine engine(&owner, conf, nullptr);
    engine.Start();
    std::this_thread::sleep_for(std::chrono::seconds(5));
    engine.Stop();
    return 0;
}
