#pragma once
// A test owner of a CTcpEngine: records through a PacketRecorder and sends
// its answers through the engine's packet cache, as the server core does.
#include <atomic>

#include "support/PacketRecorder.h"
#include "tcp/CTcpEngine.h"
#include "tcp/CTcpEngineCb.h"

class RecordingTcpOwner : public CTcpEngineCb {
public:
    // The engine answers go through; set before the engine starts.
    void Attach(CTcpEngine* engine);
    // Stop the engine from inside the error callback (on its loop thread),
    // as the server does.
    void SetStopOnError(bool on) { m_stopOnError = on; }

    int ProcessTcpEngineRecvData(CTcpEngine* engine, std::shared_ptr<CTcpConn>& conn,
                                 std::shared_ptr<CZDataBuf>& buf) override;
    void ProcessTcpEngineDisconn(CTcpEngine* engine, std::shared_ptr<CTcpConn>& conn) override;
    void ProcessTcpEngineError(CTcpEngine* engine) override;
    int ProcessTcpEnginePacket(CNetPkgIdx& idx, std::shared_ptr<CNetConn>& conn,
                               std::shared_ptr<CZDataBuf>& pkg) override;
    void ProcessTcpEngineSendResult(CNetCacheNode* node, CNetResult& result) override;

    PacketRecorder Rec;
    std::atomic<int> RawCalls{0};

private:
    CTcpEngine* m_engine = nullptr;
    bool m_stopOnError = false;
};
