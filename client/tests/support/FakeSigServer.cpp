#include "FakeSigServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <sstream>

#include <Poco/Base64Encoder.h>
#include <Poco/SHA1Engine.h>

#include "base/ZTime.h"
#include "kcp/CKcpSession.h"
#include "net/CKcpCmdReq.h"
#include "net/CKcpPkg.h"
#include "net/CNetConn.h"
#include "sig/CSigPkg.h"
#include "sig/ECmdType.h"
#include "sig/PacketHeader.h"

namespace {

uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

void SetNonBlock(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL, 0) | O_NONBLOCK); }

std::string WsAccept(const std::string& key) {
  Poco::SHA1Engine sha;
  sha.update(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11");
  const Poco::DigestEngine::Digest& d = sha.digest();
  std::ostringstream out;
  Poco::Base64Encoder enc(out);
  enc.write(reinterpret_cast<const char*>(d.data()), static_cast<std::streamsize>(d.size()));
  enc.close();
  return out.str();
}

std::vector<uint8_t> WsFrame(int opcode, const uint8_t* data, size_t len) {
  std::vector<uint8_t> f;
  f.push_back(static_cast<uint8_t>(0x80 | (opcode & 0x0F)));
  if (len < 126) {
    f.push_back(static_cast<uint8_t>(len));
  } else if (len <= 0xFFFF) {
    f.push_back(126);
    f.push_back(static_cast<uint8_t>(len >> 8));
    f.push_back(static_cast<uint8_t>(len));
  } else {
    f.push_back(127);
    for (int i = 7; i >= 0; --i) {
      f.push_back(static_cast<uint8_t>(static_cast<uint64_t>(len) >> (8 * i)));
    }
  }
  f.insert(f.end(), data, data + len);
  return f;
}

template <class Rec>
using BuildFn = int (CSigPkg::*)(CNetPkgIdx&, const std::shared_ptr<Rec>&, CZDataBufPtr&);

template <class Rec>
CZDataBufPtr Build(BuildFn<Rec> fn, const CNetPkgIdx& idx, const std::shared_ptr<Rec>& rec) {
  CNetPkgIdx copy = idx;
  CZDataBufPtr pkg;
  if ((CSigPkg::GetInstance()->*fn)(copy, rec, pkg) != 0) {
    return nullptr;
  }
  return pkg;
}

CZDataBufPtr BodyOf(const FakeSigServer::Packet& pkt) {
  auto body = std::make_shared<CZDataBuf>();
  if (pkt.Bytes.size() > SIG_HEAD_LEN) {
    body->Copy(pkt.Bytes.data() + SIG_HEAD_LEN, static_cast<int>(pkt.Bytes.size() - SIG_HEAD_LEN));
  }
  return body;
}

}  // namespace

FakeSigServer::FakeSigServer(Proto proto) : m_proto(proto) {}

FakeSigServer::~FakeSigServer() { Stop(); }

int FakeSigServer::Start(uint16_t port) {
  Stop();
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  const int on = 1;
  if (m_proto == Proto::Kcp) {
    m_udpFd = ::socket(AF_INET, SOCK_DGRAM, 0);
    ::setsockopt(m_udpFd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    if (::bind(m_udpFd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
      ::close(m_udpFd);
      m_udpFd = -1;
      return -1;
    }
    SetNonBlock(m_udpFd);
  } else {
    m_listenFd = ::socket(AF_INET, SOCK_STREAM, 0);
    ::setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    if (::bind(m_listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || ::listen(m_listenFd, 64) != 0) {
      ::close(m_listenFd);
      m_listenFd = -1;
      return -1;
    }
    SetNonBlock(m_listenFd);
  }
  socklen_t len = sizeof(addr);
  ::getsockname(m_proto == Proto::Kcp ? m_udpFd : m_listenFd, reinterpret_cast<sockaddr*>(&addr), &len);
  m_port = ntohs(addr.sin_port);
  if (::pipe(m_wakeFds) != 0) {
    return -1;
  }
  SetNonBlock(m_wakeFds[0]);
  m_running = true;
  m_thread = std::thread(&FakeSigServer::Loop, this);
  return 0;
}

void FakeSigServer::Stop() {
  if (m_running.exchange(false)) {
    const char b = 1;
    (void)!::write(m_wakeFds[1], &b, 1);
  }
  if (m_thread.joinable()) {
    m_thread.join();
  }
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  std::vector<int> ids;
  for (auto& entry : m_conns) {
    ids.push_back(entry.first);
  }
  for (int id : ids) {
    CloseLocked(id);
  }
  for (int* fd : {&m_listenFd, &m_udpFd, &m_wakeFds[0], &m_wakeFds[1]}) {
    if (*fd >= 0) {
      ::close(*fd);
      *fd = -1;
    }
  }
}

void FakeSigServer::SetHandler(Handler handler) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  m_handler = std::move(handler);
}

void FakeSigServer::Loop() {
  while (m_running) {
    std::vector<pollfd> fds;
    std::vector<int> ids;
    {
      std::lock_guard<std::recursive_mutex> lock(m_mutex);
      fds.push_back({m_wakeFds[0], POLLIN, 0});
      ids.push_back(0);
      if (m_listenFd >= 0) {
        fds.push_back({m_listenFd, POLLIN, 0});
        ids.push_back(-1);
      }
      if (m_udpFd >= 0) {
        fds.push_back({m_udpFd, POLLIN, 0});
        ids.push_back(-2);
      }
      for (auto& entry : m_conns) {
        if (entry.second->Fd >= 0) {
          fds.push_back({entry.second->Fd, POLLIN, 0});
          ids.push_back(entry.first);
        }
      }
    }
    int waitMs = 5;
    {
      std::lock_guard<std::recursive_mutex> lock(m_mutex);
      waitMs = UpdateKcpLocked(waitMs);
    }
    ::poll(fds.data(), fds.size(), waitMs);
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    for (size_t i = 0; i < fds.size(); ++i) {
      if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
        continue;
      }
      if (ids[i] == 0) {
        char sink[64];
        while (::read(m_wakeFds[0], sink, sizeof(sink)) > 0) {
        }
      } else if (ids[i] == -1) {
        AcceptLocked();
      } else if (ids[i] == -2) {
        ReadUdpLocked();
      } else if (Conn* c = FindLocked(ids[i])) {
        ReadConnLocked(*c);
      }
    }
    UpdateKcpLocked(0);
  }
}

void FakeSigServer::AcceptLocked() {
  for (;;) {
    const int fd = ::accept(m_listenFd, nullptr, nullptr);
    if (fd < 0) {
      return;
    }
    SetNonBlock(fd);
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
    auto c = std::make_unique<Conn>();
    c->Id = m_nextConnId++;
    c->Fd = fd;
    ++m_accepts;
    m_conns[c->Id] = std::move(c);
    m_cond.notify_all();
  }
}

void FakeSigServer::ReadConnLocked(Conn& c) {
  uint8_t buf[65536];
  bool closed = false;
  for (;;) {
    const ssize_t n = ::recv(c.Fd, buf, sizeof(buf), 0);
    if (n <= 0) {
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        break;
      }
      closed = true;  // what arrived before the end is still handled
      break;
    }
    if (m_proto == Proto::Tcp) {
      c.Stream.insert(c.Stream.end(), buf, buf + n);
    } else {
      c.Raw.insert(c.Raw.end(), buf, buf + n);
    }
  }
  const int id = c.Id;
  if (m_proto == Proto::Ws) {
    if (c.WsOpen || ParseWsHandshakeLocked(c)) {
      if (FindLocked(id) != nullptr) {
        ParseWsLocked(c);
      }
    }
  }
  if (FindLocked(id) != nullptr) {
    FrameStreamLocked(c);
  }
  if (closed) {
    CloseLocked(id);
  }
}

bool FakeSigServer::ParseWsHandshakeLocked(Conn& c) {
  const std::string text(c.Raw.begin(), c.Raw.end());
  const size_t end = text.find("\r\n\r\n");
  if (end == std::string::npos) {
    return false;
  }
  std::string key;
  std::istringstream in(text.substr(0, end));
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    m_wsRequestLines.push_back(line);
    const size_t colon = line.find(':');
    if (colon != std::string::npos) {
      std::string name = line.substr(0, colon);
      for (auto& ch : name) {
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      }
      if (name == "sec-websocket-key") {
        key = line.substr(colon + 1);
        while (!key.empty() && key.front() == ' ') {
          key.erase(key.begin());
        }
      }
    }
  }
  c.Raw.erase(c.Raw.begin(), c.Raw.begin() + static_cast<long>(end + 4));
  if (WsRefuseUpgrade || key.empty()) {
    const std::string no = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    RawWriteLocked(c, reinterpret_cast<const uint8_t*>(no.data()), no.size());
    CloseLocked(c.Id);
    return false;
  }
  const std::string yes = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                          "Sec-WebSocket-Accept: " +
                          WsAccept(key) + "\r\n\r\n";
  std::vector<uint8_t> answer(yes.begin(), yes.end());
  for (const auto& pkg : m_wsGreeting) {
    const auto f = WsFrame(2, pkg->Data, static_cast<size_t>(pkg->Length));
    answer.insert(answer.end(), f.begin(), f.end());
  }
  RawWriteLocked(c, answer.data(), answer.size());
  c.WsOpen = true;
  return true;
}

void FakeSigServer::ParseWsLocked(Conn& c) {
  for (;;) {
    if (c.Raw.size() < 2) {
      return;
    }
    const uint8_t b0 = c.Raw[0];
    const uint8_t b1 = c.Raw[1];
    const int opcode = b0 & 0x0F;
    const bool fin = (b0 & 0x80) != 0;
    const bool masked = (b1 & 0x80) != 0;
    uint64_t len = b1 & 0x7F;
    size_t pos = 2;
    if (len == 126) {
      if (c.Raw.size() < 4) {
        return;
      }
      len = (static_cast<uint64_t>(c.Raw[2]) << 8) | c.Raw[3];
      pos = 4;
    } else if (len == 127) {
      if (c.Raw.size() < 10) {
        return;
      }
      len = 0;
      for (int i = 0; i < 8; ++i) {
        len = (len << 8) | c.Raw[2 + i];
      }
      pos = 10;
    }
    uint8_t mask[4] = {0, 0, 0, 0};
    if (masked) {
      if (c.Raw.size() < pos + 4) {
        return;
      }
      std::memcpy(mask, &c.Raw[pos], 4);
      pos += 4;
    }
    if (c.Raw.size() < pos + len) {
      return;
    }
    std::vector<uint8_t> payload(c.Raw.begin() + static_cast<long>(pos),
                                 c.Raw.begin() + static_cast<long>(pos + len));
    for (size_t i = 0; i < payload.size(); ++i) {
      payload[i] ^= mask[i % 4];
    }
    c.Raw.erase(c.Raw.begin(), c.Raw.begin() + static_cast<long>(pos + len));
    if (opcode >= 8) {
      m_wsControl.push_back(opcode);
      m_cond.notify_all();
      if (opcode == 8) {
        CloseLocked(c.Id);
        return;
      }
      if (opcode == 9) {
        auto f = WsFrame(10, payload.data(), payload.size());
        RawWriteLocked(c, f.data(), f.size());
      }
      continue;
    }
    if (opcode == 2 || opcode == 0) {
      c.Stream.insert(c.Stream.end(), payload.begin(), payload.end());
    }
    (void)fin;
  }
}

void FakeSigServer::FrameStreamLocked(Conn& c) {
  const int id = c.Id;
  for (;;) {
    Conn* live = FindLocked(id);
    if (live == nullptr || live->Stream.size() < SIG_HEAD_LEN) {
      return;
    }
    const uint32_t total = Le32(live->Stream.data());
    if (total < SIG_HEAD_LEN || total > SIG_PKG_MAX_LEN) {
      CloseLocked(id);
      return;
    }
    if (live->Stream.size() < total) {
      return;
    }
    std::vector<uint8_t> bytes(live->Stream.begin(), live->Stream.begin() + total);
    live->Stream.erase(live->Stream.begin(), live->Stream.begin() + total);
    OnPacketLocked(*live, bytes.data(), total);
  }
}

void FakeSigServer::OnPacketLocked(Conn& c, const uint8_t* data, uint32_t len) {
  Packet pkt;
  pkt.ConnId = c.Id;
  pkt.Bytes.assign(data, data + len);
  PacketHeader h;
  PacketHeaderRead(data, h);
  pkt.Idx = CNetPkgIdx();
  pkt.Idx.Flag = h.Flag;
  pkt.Idx.Sequence = h.Sequence;
  pkt.Idx.SendTime = h.SendTime;
  pkt.Idx.Command = h.Command;
  m_received.push_back(pkt);
  m_cond.notify_all();
  if (m_handler && m_handler(*this, pkt)) {
    return;
  }
  DefaultAnswerLocked(pkt);
}

void FakeSigServer::DefaultAnswerLocked(const Packet& pkt) {
  CSigPkg* codec = CSigPkg::GetInstance();
  const CZDataBufPtr body = BodyOf(pkt);
  const CNetPkgIdx& idx = pkt.Idx;
  switch (static_cast<ECmdType>(pkt.Idx.Command)) {
    case ECmdType::Keepalive: {
      if (EchoKeepalive) {
        CNetPkgIdx ka = CNetPkgIdx();
        CZDataBufPtr out;
        CNetConn::BuildKeepalive(ka, out);
        Send(pkt.ConnId, out);
      }
      break;
    }
    case ECmdType::Login_Req: {
      std::shared_ptr<CSigLoginReq> req;
      if (!AnswerLogin || codec->ParseLoginReq(body, req) != 0) {
        break;
      }
      auto rsp = std::make_shared<CSigLoginRsp>();
      rsp->Code = LoginCode;
      rsp->UserId = req->UserId;
      rsp->LoginId = req->LoginId.empty() ? "srv-login-" + std::to_string(++m_loginCount) : req->LoginId;
      Send(pkt.ConnId, Build(&CSigPkg::BuildLoginRsp, idx, rsp));
      if (rsp->Code == 0) {
        auto nty = std::make_shared<CSigLoginNty>();
        nty->UserId = rsp->UserId;
        nty->LoginId = rsp->LoginId;
        Send(pkt.ConnId, Build(&CSigPkg::BuildLoginNty, CNetPkgIdx(), nty));
      }
      break;
    }
    case ECmdType::Logout_Req: {
      std::shared_ptr<CSigLogoutReq> req;
      if (!AnswerLogout || codec->ParseLogoutReq(body, req) != 0) {
        break;
      }
      auto rsp = std::make_shared<CSigLogoutRsp>();
      rsp->UserId = req->UserId;
      rsp->LoginId = req->LoginId;
      Send(pkt.ConnId, Build(&CSigPkg::BuildLogoutRsp, idx, rsp));
      break;
    }
    case ECmdType::GroupJoin_Req: {
      std::shared_ptr<CSigGroupJoinReq> req;
      if (!AnswerRequests || codec->ParseGroupJoinReq(body, req) != 0) {
        break;
      }
      auto rsp = std::make_shared<CSigGroupJoinRsp>();
      rsp->OperId = req->OperId;
      rsp->UserId = req->UserId;
      rsp->GroupId = req->GroupId;
      Send(pkt.ConnId, Build(&CSigPkg::BuildGroupJoinRsp, idx, rsp));
      auto nty = std::make_shared<CSigGroupJoinNty>();
      nty->UserId = req->UserId;
      nty->GroupId = req->GroupId;
      nty->GUExtInfo = req->GUExtInfo;
      SendAll(Build(&CSigPkg::BuildGroupJoinNty, CNetPkgIdx(), nty));
      break;
    }
    case ECmdType::GroupLeave_Req: {
      std::shared_ptr<CSigGroupLeaveReq> req;
      if (!AnswerRequests || codec->ParseGroupLeaveReq(body, req) != 0) {
        break;
      }
      auto rsp = std::make_shared<CSigGroupLeaveRsp>();
      rsp->OperId = req->OperId;
      rsp->UserId = req->UserId;
      rsp->GroupId = req->GroupId;
      Send(pkt.ConnId, Build(&CSigPkg::BuildGroupLeaveRsp, idx, rsp));
      break;
    }
    case ECmdType::Message: {
      std::shared_ptr<CSigMessage> msg;
      if (!AnswerRequests || codec->ParseMessage(body, msg) != 0) {
        break;
      }
      auto ack = std::make_shared<CSigMessageAck>();
      ack->SenderId = msg->SenderId;
      ack->RecverId = msg->RecverId;
      ack->MsgId = msg->MsgId;
      ack->MsgType = msg->MsgType;
      ack->SrvType = msg->SrvType;
      ack->TimeCreat = msg->TimeCreat;
      Send(pkt.ConnId, Build(&CSigPkg::BuildMessageAck, idx, ack));
      CZDataBufPtr fwd = Build(&CSigPkg::BuildMessage, CNetPkgIdx(), msg);
      std::vector<int> others;
      for (auto& entry : m_conns) {
        if (entry.first != pkt.ConnId) {
          others.push_back(entry.first);
        }
      }
      for (int id : others) {
        Send(id, fwd);
      }
      break;
    }
    case ECmdType::LUserInfo_Req: {
      std::shared_ptr<CSigLUserInfoReq> req;
      if (!AnswerRequests || codec->ParseLUserInfoReq(body, req) != 0) {
        break;
      }
      auto rsp = std::make_shared<CSigLUserInfoRsp>();
      rsp->OperId = req->OperId;
      rsp->UserId = req->UserId;
      Send(pkt.ConnId, Build(&CSigPkg::BuildLUserInfoRsp, idx, rsp));
      break;
    }
    default:
      break;
  }
}

void FakeSigServer::ReadUdpLocked() {
  uint8_t buf[65536];
  for (;;) {
    sockaddr_storage from{};
    socklen_t fromLen = sizeof(from);
    const ssize_t n = ::recvfrom(m_udpFd, buf, sizeof(buf), 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
    if (n < 0) {
      return;
    }
    if (n < 4) {
      continue;
    }
    std::vector<uint8_t> peer(reinterpret_cast<uint8_t*>(&from), reinterpret_cast<uint8_t*>(&from) + fromLen);
    const uint32_t word = Le32(buf);
    if (word == KCP_CTRL_MARK) {
      if (n < static_cast<ssize_t>(KCP_CTRL_REQ_LEN)) {
        continue;
      }
      CKcpCmdReq req;
      req.Read(buf);
      if (req.Cmd != KCP_CTRL_CONNECT) {
        continue;
      }
      ++m_kcpConnects;
      m_cond.notify_all();
      if (!KcpAnswerConnect) {
        continue;
      }
      const uint32_t conv = KcpConvOverride != 0 ? KcpConvOverride.load() : m_nextConv++;
      std::shared_ptr<CZDataBuf> rsp;
      CKcpPkg::GetInstance()->BuildConnRsp(req.Sn, conv, KcpConnectResult, rsp);
      ::sendto(m_udpFd, rsp->Data, static_cast<size_t>(rsp->Length), 0, reinterpret_cast<sockaddr*>(&from), fromLen);
      if (KcpConnectResult != 0 || conv == 0 || conv == KCP_CTRL_MARK) {
        continue;
      }
      auto c = std::make_unique<Conn>();
      c->Id = m_nextConnId++;
      c->Conv = conv;
      c->PeerAddr = peer;
      c->UdpFd = m_udpFd;
      c->DropOut = &KcpDropOut;
      c->Session = kcp::CKcpSession::Create(conv, c.get());
      c->Session->SetMtu(1400);
      c->Session->NoDelay(1, 10, 2, 1);
      c->Session->SetStream(true);
      c->Session->SetOutput(&FakeSigServer::KcpOut);
      ++m_accepts;
      // A reconnecting client gets a new conv; drop an old session of that peer.
      std::vector<int> stale;
      for (auto& entry : m_conns) {
        if (entry.second->PeerAddr == peer) {
          stale.push_back(entry.first);
        }
      }
      for (int id : stale) {
        CloseLocked(id);
      }
      m_conns[c->Id] = std::move(c);
      m_cond.notify_all();
      continue;
    }
    for (auto& entry : m_conns) {
      Conn& c = *entry.second;
      if (c.Session != nullptr && c.Conv == word) {
        if (KcpDropIn.load() > 0) {
          KcpDropIn.fetch_sub(1);
          break;
        }
        const uint32_t now = static_cast<uint32_t>(GetSteadyMs());
        c.Session->InputAt(reinterpret_cast<const char*>(buf), n, now);
        // Acknowledged at once, like the real server's engine pass.
        if (c.Session->HasPendingOutput()) {
          c.Session->FlushAt(now);
        }
        char msg[65536];
        int r;
        while ((r = c.Session->Recv(msg, sizeof(msg))) > 0) {
          c.Stream.insert(c.Stream.end(), msg, msg + r);
        }
        FrameStreamLocked(c);
        break;
      }
    }
  }
}

int FakeSigServer::UpdateKcpLocked(int maxWaitMs) {
  const uint32_t now = static_cast<uint32_t>(GetSteadyMs());
  int wait = maxWaitMs;
  for (auto& entry : m_conns) {
    kcp::CKcpSession* s = entry.second->Session;
    if (s == nullptr || s->IsIdle()) {
      continue;
    }
    int32_t due = static_cast<int32_t>(s->CheckOnDemand(now) - now);
    if (due <= 0) {
      s->FlushAt(now);
      if (s->IsIdle()) {
        continue;
      }
      due = static_cast<int32_t>(s->CheckOnDemand(now) - now);
    }
    wait = std::max(0, std::min(wait, static_cast<int>(due)));
  }
  return wait;
}

int FakeSigServer::KcpOut(const char* data, int len, kcp::CKcpSession*, void* user) {
  Conn* c = static_cast<Conn*>(user);
  if (c->DropOut != nullptr && c->DropOut->load() > 0) {
    c->DropOut->fetch_sub(1);
    return 0;
  }
  ::sendto(c->UdpFd, data, static_cast<size_t>(len), 0, reinterpret_cast<const sockaddr*>(c->PeerAddr.data()),
           static_cast<socklen_t>(c->PeerAddr.size()));
  return 0;
}

int FakeSigServer::RawWriteLocked(Conn& c, const uint8_t* data, size_t len) {
  size_t sent = 0;
  int spins = 0;
  while (sent < len) {
    const ssize_t n = ::send(c.Fd, data + sent, len - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) && ++spins < 2000) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    return -1;
  }
  return 0;
}

int FakeSigServer::SendLocked(Conn& c, const uint8_t* data, size_t len) {
  switch (m_proto) {
    case Proto::Tcp:
      return RawWriteLocked(c, data, len);
    case Proto::Ws: {
      if (!c.WsOpen) {
        return -1;
      }
      auto f = WsFrame(2, data, len);
      return RawWriteLocked(c, f.data(), f.size());
    }
    case Proto::Kcp: {
      if (c.Session == nullptr) {
        return -1;
      }
      c.Session->Send(reinterpret_cast<const char*>(data), static_cast<int>(len));
      c.Session->FlushAt(static_cast<uint32_t>(GetSteadyMs()));
      return 0;
    }
  }
  return -1;
}

int FakeSigServer::Send(int connId, const CZDataBufPtr& pkg) {
  if (!pkg) {
    return -1;
  }
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  Conn* c = FindLocked(connId);
  return c != nullptr ? SendLocked(*c, pkg->Data, static_cast<size_t>(pkg->Length)) : -1;
}

int FakeSigServer::SendAll(const CZDataBufPtr& pkg) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  std::vector<int> ids;
  for (auto& entry : m_conns) {
    ids.push_back(entry.first);
  }
  int ret = 0;
  for (int id : ids) {
    if (Send(id, pkg) < 0) {
      ret = -1;
    }
  }
  return ret;
}

void FakeSigServer::SetWsGreeting(const std::vector<CZDataBufPtr>& pkgs) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  m_wsGreeting = pkgs;
}

int FakeSigServer::SendWsFrame(int connId, int opcode, const std::string& payload) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  Conn* c = FindLocked(connId);
  if (c == nullptr || m_proto != Proto::Ws) {
    return -1;
  }
  auto f = WsFrame(opcode, reinterpret_cast<const uint8_t*>(payload.data()), payload.size());
  return RawWriteLocked(*c, f.data(), f.size());
}

int FakeSigServer::SendKcpRaw(int connId, const std::vector<uint8_t>& datagram) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  Conn* c = FindLocked(connId);
  if (c == nullptr || m_udpFd < 0) {
    return -1;
  }
  return ::sendto(m_udpFd, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(c->PeerAddr.data()),
                  static_cast<socklen_t>(c->PeerAddr.size())) < 0
             ? -1
             : 0;
}

uint32_t FakeSigServer::KcpConv(int connId) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  Conn* c = FindLocked(connId);
  return c != nullptr ? c->Conv : 0;
}

void FakeSigServer::CloseConn(int connId) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  CloseLocked(connId);
}

void FakeSigServer::CloseLocked(int connId) {
  auto it = m_conns.find(connId);
  if (it == m_conns.end()) {
    return;
  }
  Conn& c = *it->second;
  if (c.Fd >= 0) {
    ::close(c.Fd);
  }
  if (c.Session != nullptr) {
    kcp::CKcpSession::Release(c.Session);
  }
  m_conns.erase(it);
  m_cond.notify_all();
}

FakeSigServer::Conn* FakeSigServer::FindLocked(int connId) {
  auto it = m_conns.find(connId);
  return it == m_conns.end() ? nullptr : it->second.get();
}

std::vector<FakeSigServer::Packet> FakeSigServer::Received() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_received;
}

void FakeSigServer::ClearReceived() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  m_received.clear();
}

int FakeSigServer::Count(uint16_t command) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  int n = 0;
  for (const auto& p : m_received) {
    if (p.Idx.Command == command) {
      ++n;
    }
  }
  return n;
}

bool FakeSigServer::WaitCount(uint16_t command, int count, int timeoutMs) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  std::unique_lock<std::recursive_mutex> lock(m_mutex);
  for (;;) {
    int n = 0;
    for (const auto& p : m_received) {
      if (p.Idx.Command == command) {
        ++n;
      }
    }
    if (n >= count) {
      return true;
    }
    if (m_cond.wait_until(lock, until) == std::cv_status::timeout) {
      return false;
    }
  }
}

std::vector<int> FakeSigServer::ConnIds() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  std::vector<int> ids;
  for (auto& entry : m_conns) {
    ids.push_back(entry.first);
  }
  return ids;
}

bool FakeSigServer::WaitConns(size_t count, int timeoutMs) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  std::unique_lock<std::recursive_mutex> lock(m_mutex);
  while (m_conns.size() < count) {
    if (m_cond.wait_until(lock, until) == std::cv_status::timeout) {
      return m_conns.size() >= count;
    }
  }
  return true;
}

std::vector<std::string> FakeSigServer::WsRequestLines() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_wsRequestLines;
}

std::vector<int> FakeSigServer::WsControlOpcodes() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_wsControl;
}
