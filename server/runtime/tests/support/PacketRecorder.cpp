#include "support/PacketRecorder.h"

#include <chrono>

#include "sig/CSigPkg.h"
#include "sig/ECmdType.h"
#include "sig/PacketHeader.h"

void PacketRecorder::SetSender(Sender s)
{
    std::lock_guard<std::mutex> lock(m_mtx);
    m_sender = std::move(s);
}

int PacketRecorder::OnPacket(CNetPkgIdx& idx, std::shared_ptr<CNetConn>& conn, std::shared_ptr<CZDataBuf>& pkg)
{
    Packet p;
    p.Idx = idx;
    p.ConnId = conn ? conn->GetConnId() : 0;
    if (pkg && pkg->Data && pkg->Length > 0)
        p.Bytes.assign(reinterpret_cast<const char*>(pkg->Data), static_cast<size_t>(pkg->Length));
    p.Thread = std::this_thread::get_id();
    p.Conn = conn;
    Sender sender;
    {
        std::lock_guard<std::mutex> lock(m_mtx);
        m_packets.push_back(p);
        sender = m_sender;
    }
    m_cv.notify_all();

    if (m_answerLogin && idx.Command == static_cast<uint16_t>(ECmdType::Login_Req) && sender) {
        const uint8_t* header = nullptr;
        CZDataBufPtr body;
        CNetPkgIdx reqIdx = idx;
        std::shared_ptr<CSigLoginReq> req;
        if (CSigPkg::GetInstance()->ParseHead(pkg, header, body, reqIdx) == 0 &&
            CSigPkg::GetInstance()->ParseLoginReq(body, req) == 0 && req) {
            auto rsp = std::make_shared<CSigLoginRsp>();
            rsp->Code = 0;
            rsp->UserId = req->UserId;
            rsp->LoginId = req->LoginId;
            CNetPkgIdx rspIdx = idx;   // echo flag, sequence and send time
            CZDataBufPtr out;
            if (CSigPkg::GetInstance()->BuildLoginRsp(rspIdx, rsp, out) == 0) {
                sender(rspIdx, conn, out);
                ++m_answers;
            }
        }
    }
    return 0;
}

void PacketRecorder::OnClosed(const std::shared_ptr<CNetConn>& conn)
{
    {
        std::lock_guard<std::mutex> lock(m_mtx);
        m_closed.push_back(Closed{conn ? conn->GetConnId() : 0, std::this_thread::get_id()});
    }
    m_cv.notify_all();
}

void PacketRecorder::OnError()
{
    ++m_errors;
    m_cv.notify_all();
}

void PacketRecorder::OnSendResult(const CNetResult& result)
{
    std::lock_guard<std::mutex> lock(m_mtx);
    m_results.push_back(result);
}

std::vector<PacketRecorder::Packet> PacketRecorder::Packets()
{
    std::lock_guard<std::mutex> lock(m_mtx);
    return m_packets;
}

std::vector<PacketRecorder::Closed> PacketRecorder::ClosedConns()
{
    std::lock_guard<std::mutex> lock(m_mtx);
    return m_closed;
}

std::vector<CNetResult> PacketRecorder::SendResults()
{
    std::lock_guard<std::mutex> lock(m_mtx);
    return m_results;
}

template <typename Pred>
bool PacketRecorder::WaitFor(Pred pred, int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mtx);
    return m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), pred);
}

bool PacketRecorder::WaitPackets(size_t n, int timeoutMs)
{
    return WaitFor([&] { return m_packets.size() >= n; }, timeoutMs);
}

bool PacketRecorder::WaitClosed(size_t n, int timeoutMs)
{
    return WaitFor([&] { return m_closed.size() >= n; }, timeoutMs);
}

bool PacketRecorder::WaitErrors(int n, int timeoutMs)
{
    return WaitFor([&] { return m_errors.load() >= n; }, timeoutMs);
}

std::shared_ptr<CZDataBuf> MakeLoginReq(const std::string& userId, CNetPkgIdx& idx)
{
    auto req = std::make_shared<CSigLoginReq>();
    req->UserId = userId;
    req->LoginId = "login-" + userId;
    req->UserKey = "key";
    CZDataBufPtr pkg;
    if (CSigPkg::GetInstance()->BuildLoginReq(idx, req, pkg) != 0)
        return nullptr;
    return pkg;
}

int ReadLoginRsp(const std::string& packet, std::string& userId, CNetPkgIdx& idx)
{
    auto pkg = std::make_shared<CZDataBuf>();
    pkg->Copy(packet.data(), static_cast<int>(packet.size()));
    const uint8_t* header = nullptr;
    CZDataBufPtr body;
    if (CSigPkg::GetInstance()->ParseHead(pkg, header, body, idx) != 0)
        return -1;
    if (idx.Command != static_cast<uint16_t>(ECmdType::Login_Rsp))
        return -1;
    std::shared_ptr<CSigLoginRsp> rsp;
    if (CSigPkg::GetInstance()->ParseLoginRsp(body, rsp) != 0 || !rsp)
        return -1;
    userId = rsp->UserId;
    return 0;
}

std::shared_ptr<CZDataBuf> MakeHeaderOnly(uint16_t command, uint32_t sequence, uint64_t sendTime, uint32_t totalLen)
{
    PacketHeader h;
    h.TotalLen = totalLen;
    h.Flag = 0;
    h.Sequence = sequence;
    h.SendTime = sendTime;
    h.Command = command;
    uint8_t raw[20];
    PacketHeaderWrite(h, raw);
    auto buf = std::make_shared<CZDataBuf>(20);
    buf->Append(raw, 20);
    return buf;
}
