// Signalling: the signalling server program.
#include <cstdio>
#include <string>

#include "args/CZArgParams.h"
#include "config/CConfig.h"
#include "log/CDLogBase.h"
#include "log/CDLogOpt.h"
#include "server/CServer.h"
#include "util/PathUtil.h"

int main(int argc, char** argv)
{
    // Nothing to bring up for sockets on this platform (the socket layer
    // ignores SIGPIPE itself).
    CZArgParams* args = CZArgParams::GetInstance();
    if (args->Parse(argc, argv) < 0) {
        std::printf("parse arg params error!\n");
        return -1;
    }

    std::string configPath = args->configpath;
    GetFullPath(configPath, args->configpath);
    CConfig* conf = CConfig::GetInstance();
    if (args->configpath.empty() || conf->Parse(configPath) < 0) {
        std::printf("parse config error!\n");
        return -1;
    }

    auto* base = new CDLogBase();
    base->AppName = "signalling";
    base->AppVersion = "0.0.1";
    base->Addr4Inner = conf->InnerIPv4;
    base->Addr4Outer = conf->OuterIPv4;
    base->Addr6Inner = conf->InnerIPv6;
    base->Addr6Outer = conf->OuterIPv6;
    base->PortWs = conf->SignalWSPort;
    base->PortUdp = conf->SignalUdpPort;
    base->PortTcp = conf->SignalTcpPort;
    base->PortHttp = conf->HttpPort;
    base->ConfigPath = configPath;

    CDLogOpt* log = CDLogOpt::Instance();
    if (log->Start(*base) < 0) {
        // A server whose log cannot be written would run unobserved.
        std::printf("log start error!\n");
        delete base;
        return -1;
    }
    log->LogAppVersion();

    int code = 0;
    {
        CServer server;
        int r = server.Init();
        if (r < 0) {
            LogError("Server Init Failed, Exit!");
            code = r;
        } else if ((r = server.Start()) < 0) {
            LogError("Server Start Failed, Exit!");
            code = r;
        } else {
            LogInfo("Server Run End!");
            code = 0;
        }
        server.Stop();
        server.Uninit();
    }
    delete base;
    // Write every queued record before the process ends.
    log->Stop();
    return code;
}
