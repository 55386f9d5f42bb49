#include "support/RecordingTcpOwner.h"

#include "net/CNetCacheNode.h"

void RecordingTcpOwner::Attach(CTcpEngine* engine)
{
    m_engine = engine;
    Rec.SetSender([engine](const CNetPkgIdx& idx, std::shared_ptr<CNetConn>& conn, std::shared_ptr<CZDataBuf>& pkg) {
        auto cache = engine->GetCache();
        if (!cache)
            return -1;
        auto node = std::make_shared<CNetCacheNode>();
        node->Idx = idx;
        node->Conn = conn;
        node->Data = pkg;
        return cache->AddSendPacket(node);
    });
}

int RecordingTcpOwner::ProcessTcpEngineRecvData(CTcpEngine*, std::shared_ptr<CTcpConn>&, std::shared_ptr<CZDataBuf>& buf)
{
    ++RawCalls;
    if (buf)
        buf->Length = 0;   // consumed
    return 0;
}

void RecordingTcpOwner::ProcessTcpEngineDisconn(CTcpEngine*, std::shared_ptr<CTcpConn>& conn)
{
    Rec.OnClosed(conn);
}

void RecordingTcpOwner::ProcessTcpEngineError(CTcpEngine* engine)
{
    Rec.OnError();
    if (m_stopOnError && engine)
        engine->Stop();
}

int RecordingTcpOwner::ProcessTcpEnginePacket(CNetPkgIdx& idx, std::shared_ptr<CNetConn>& conn,
                                              std::shared_ptr<CZDataBuf>& pkg)
{
    return Rec.OnPacket(idx, conn, pkg);
}

void RecordingTcpOwner::ProcessTcpEngineSendResult(CNetCacheNode*, CNetResult& result)
{
    Rec.OnSendResult(result);
}
