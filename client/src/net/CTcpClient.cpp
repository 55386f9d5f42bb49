#include "net/CTcpClient.h"

#include <Poco/Net/SocketAddress.h>

#include "net/ClientCodes.h"
#include "net/NetSocketApi.h"
#include "net/SocketOpts.h"

CTcpClient::CTcpClient(CTcpClientCb* owner)
    : CSocketClient(ENetProto_TCP, Poco::Timespan(1, 0)), m_owner(owner) {}

CTcpClient::~CTcpClient() { Stop(); }

void CTcpClient::OpenSocket(const CAddr& server, SockPtr& sock) {
  sock = std::make_shared<Poco::Net::StreamSocket>();
  sock->connect(Poco::Net::SocketAddress(server.IP, server.Port));
  ApplyClientSocketOpts(*sock);
  sock->setKeepAlive(false);
  sock->setNoDelay(true);
}

void CTcpClient::ShutdownSocket(Poco::Net::StreamSocket& sock) { sock.shutdown(); }

void CTcpClient::ReportLoss(bool inSend) {
  if (m_owner == nullptr) {
    return;
  }
  CNetResult result;
  result.Code = inSend ? ClientCodes::kTcpSend : ClientCodes::kTcpRecv;
  result.Text = inSend ? ClientCodes::kTcpSendText : ClientCodes::kTcpRecvText;
  m_owner->OnTcpError(this, result);
}

int CTcpClient::SendData(std::shared_ptr<CZDataBuf>& pkg) {
  if (!IsConnState(ENConnState_Connected) || !pkg || pkg->Length < 0) {
    return -1;
  }
  bool failed = false;
  auto sock = Socket();
  {
    std::lock_guard<std::mutex> lock(m_sendMutex);
    if (!sock) {
      failed = true;
    } else {
      int sent = 0;
      while (sent < pkg->Length) {
        const int n = SendRetrying(
            [&] { return sock->sendBytes(pkg->Data + sent, pkg->Length - sent, NET_SEND_FLAGS); });
        if (n < 0) {
          failed = true;
          break;
        }
        sent += n;
      }
    }
  }
  if (!failed) {
    UpdateSendTime();
    AddSendFlow(static_cast<uint64_t>(pkg->Length));
    return 0;
  }
  SendFailed(sock);
  return -1;
}

bool CTcpClient::RecvStep(Poco::Net::StreamSocket& sock) {
  while (m_running && IsConnState(ENConnState_Connected)) {
    CZDataBuf& buf = *m_recvBuf;
    const int room = buf.Capacity - buf.Length;
    if (room <= 0) {
      return false;  // the owner keeps a full buffer it cannot consume
    }
    int n = 0;
    try {
      n = sock.receiveBytes(buf.Data + buf.Length, room);
    } catch (Poco::TimeoutException&) {
      return false;
    } catch (Poco::IOException& e) {
      if (e.code() == EINTR) {
        continue;
      }
      return false;
    } catch (...) {
      return false;
    }
    if (n <= 0) {
      return false;  // the server closed the connection
    }
    buf.Length += n;
    UpdateRecvTime();
    AddRecvFlow(static_cast<uint64_t>(n));
    if (m_owner == nullptr || m_owner->OnTcpRecv(this, m_recvBuf) < 0) {
      return false;
    }
    // Only wait again when nothing more is readable right now (a closed
    // connection shows in that wait at once).
    try {
      if (sock.available() <= 0) {
        return true;
      }
    } catch (...) {
      return false;
    }
  }
  return true;
}
