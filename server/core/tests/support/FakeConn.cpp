#include "support/FakeConn.h"

#include <chrono>

#include "sig/PacketHeader.h"

uint16_t PacketCommand(const std::shared_ptr<CZDataBuf>& pkg)
{
    if (!pkg || pkg->Length < static_cast<int>(SIG_HEAD_LEN) || !pkg->Data)
        return 0;
    PacketHeader h;
    PacketHeaderRead(pkg->Data, h);
    return h.Command;
}

FakeConn::FakeConn(ENetProto proto) : CNetConn(proto)
{
    SetConnState(ENConnState_Connected);
}

int FakeConn::SendData(std::shared_ptr<CZDataBuf>& buf)
{
    {
        std::lock_guard<std::mutex> lock(m_mtx);
        m_sent.push_back(buf);
    }
    m_cv.notify_all();
    return SendResult;
}

void FakeConn::Disconnect()
{
    ++m_disconnects;
}

std::vector<std::shared_ptr<CZDataBuf>> FakeConn::Packets()
{
    std::lock_guard<std::mutex> lock(m_mtx);
    return m_sent;
}

std::vector<uint16_t> FakeConn::Commands()
{
    std::vector<uint16_t> out;
    for (const auto& p : Packets())
        out.push_back(PacketCommand(p));
    return out;
}

size_t FakeConn::CountCmd(uint16_t cmd)
{
    size_t n = 0;
    for (const auto& p : Packets())
        n += PacketCommand(p) == cmd ? 1 : 0;
    return n;
}

bool FakeConn::WaitCmd(uint16_t cmd, size_t n, int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mtx);
    return m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        size_t have = 0;
        for (const auto& p : m_sent)
            have += PacketCommand(p) == cmd ? 1 : 0;
        return have >= n;
    });
}

std::shared_ptr<CZDataBuf> FakeConn::LastOf(uint16_t cmd)
{
    std::shared_ptr<CZDataBuf> last;
    for (const auto& p : Packets()) {
        if (PacketCommand(p) == cmd)
            last = p;
    }
    return last;
}

void FakeConn::Clear()
{
    std::lock_guard<std::mutex> lock(m_mtx);
    m_sent.clear();
}
