#include "net/CUdpClient.h"

#include <sys/socket.h>

#include <Poco/Net/SocketAddress.h>

#include "net/ClientCodes.h"
#include "net/NetSocketApi.h"
#include "net/SocketOpts.h"

// A drop shuts the connected socket down, which wakes a waiting poll; the
// bound on the wait only matters where a shutdown does not.
CUdpClient::CUdpClient(CUdpClientCb* owner)
    : CSocketClient(ENetProto_UDP, Poco::Timespan(1, 0)), m_owner(owner) {}

CUdpClient::~CUdpClient() { Stop(); }

void CUdpClient::OpenSocket(const CAddr& server, SockPtr& sock) {
  Poco::Net::SocketAddress peer(server.IP, server.Port);
  sock = std::make_shared<Poco::Net::DatagramSocket>(peer.family());
  sock->connect(peer);
  ApplyClientSocketOpts(*sock);
  sock->setBlocking(false);
}

void CUdpClient::ShutdownSocket(Poco::Net::DatagramSocket& sock) {
  // On a connected datagram socket this wakes a poll waiting on it.
  (void)::shutdown(sock.impl()->sockfd(), SHUT_RDWR);
}

void CUdpClient::ReportLoss(bool inSend) {
  if (m_owner == nullptr) {
    return;
  }
  CNetResult result;
  result.Code = inSend ? ClientCodes::kUdpSend : ClientCodes::kUdpRecv;
  result.Text = inSend ? ClientCodes::kUdpSendText : ClientCodes::kUdpRecvText;
  m_owner->OnUdpError(this, result, inSend);
}

int CUdpClient::SendData(std::shared_ptr<CZDataBuf>& datagram) {
  if (!IsConnState(ENConnState_Connected) || !datagram || datagram->Length < 0) {
    return -1;
  }
  int sent = -1;
  auto sock = Socket();
  {
    std::lock_guard<std::mutex> lock(m_sendMutex);
    if (sock) {
      try {
        sent = sock->sendBytes(datagram->Data, datagram->Length, NET_SEND_FLAGS);
      } catch (Poco::TimeoutException&) {
        sent = 0;
      } catch (Poco::IOException& e) {
        sent = (e.code() == EINTR || e.code() == EAGAIN || e.code() == EWOULDBLOCK) ? 0 : -1;
      } catch (...) {
        sent = -1;
      }
    }
  }
  if (sent >= 0) {
    UpdateSendTime();
    AddSendFlow(static_cast<uint64_t>(datagram->Length));
    return sent;
  }
  SendFailed(sock);
  return -1;
}

bool CUdpClient::RecvStep(Poco::Net::DatagramSocket& sock) {
  CZDataBuf& buf = *m_recvBuf;
  int n = 0;
  try {
    n = sock.receiveBytes(buf.Data, buf.Capacity);
  } catch (Poco::TimeoutException&) {
    return false;
  } catch (Poco::IOException& e) {
    if (e.code() == EINTR || e.code() == EAGAIN || e.code() == EWOULDBLOCK) {
      return true;
    }
    return false;
  } catch (...) {
    return false;
  }
  if (n <= 0) {
    return true;  // no datagram, or an empty one: nothing to hand on
  }
  buf.Length = n;
  UpdateRecvTime();
  AddRecvFlow(static_cast<uint64_t>(n));
  return m_owner != nullptr && m_owner->OnUdpRecv(this, m_recvBuf) >= 0;
}
