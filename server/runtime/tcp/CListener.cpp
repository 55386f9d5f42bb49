#include "tcp/CListener.h"

#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "log/CDLogOpt.h"
#include "net/NetSocket.h"

CListener::CListener(CListenerCb* cb, const CAddr& addr, event_base* base)
    : m_cb(cb), m_base(base), m_addr(addr)
{
}

CListener::~CListener()
{
    Close();
}

void CListener::Close()
{
    m_resumeTimer.reset();
    if (m_listener) {
        evconnlistener_free(m_listener);   // closes the socket
        m_listener = nullptr;
    } else if (m_socket != NET_INVALID_SOCKET) {
        ::close(m_socket);
    }
    m_socket = NET_INVALID_SOCKET;
    m_claim.Release();
}

int CListener::Bind()
{
    if (m_socket != NET_INVALID_SOCKET)
        return 0;
    if (!m_claim.Take(CPortClaim::Proto::Tcp, m_addr.BIPv6, m_addr.Port))
        return -1;
    sockaddr* sa = nullptr;
    int len = 0;
    if (AddrC2S(m_addr, sa, len) != 0 || !sa) {
        m_claim.Release();
        return -1;
    }
    const int fd = ::socket(sa->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        ReleaseSAddr(sa);
        m_claim.Release();
        return -1;
    }
    // A restarted server binds while connections of its previous run
    // linger in TIME_WAIT; a port with a live listener still refuses it,
    // and the claim refuses a second server that only bound it so far.
    int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    if (m_addr.BIPv6)   // IPv4 has a listener of its own
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof(on));
    const int r = ::bind(fd, sa, static_cast<socklen_t>(len));
    ReleaseSAddr(sa);
    if (r != 0) {
        ::close(fd);
        m_claim.Release();
        return -1;
    }
    m_socket = fd;
    return 0;
}

int CListener::Listen()
{
    if (m_listener)
        return 0;
    if (Bind() < 0)
        return -1;
    if (::listen(m_socket, kBacklog) != 0)
        return -1;
    // Backlog 0: the socket listens already.
    m_listener = evconnlistener_new(m_base, &CListener::OnAcceptEvent, this,
                                    LEV_OPT_CLOSE_ON_FREE | LEV_OPT_CLOSE_ON_EXEC, 0, m_socket);
    if (!m_listener)
        return -1;
    evconnlistener_set_error_cb(m_listener, &CListener::OnErrorEvent);
    evconnlistener_enable(m_listener);
    m_base = evconnlistener_get_base(m_listener);
    return 0;
}

uint16_t CListener::GetBoundPort() const
{
    if (m_socket == NET_INVALID_SOCKET)
        return 0;
    sockaddr_storage ss;
    socklen_t len = sizeof(ss);
    if (::getsockname(m_socket, reinterpret_cast<sockaddr*>(&ss), &len) != 0)
        return 0;
    CAddr a;
    a.BIPv6 = ss.ss_family == AF_INET6;
    if (AddrS2C(a, reinterpret_cast<sockaddr*>(&ss), static_cast<int>(len)) != 0)
        return 0;
    return a.Port;
}

void CListener::OnAcceptEvent(evconnlistener*, evutil_socket_t sock, sockaddr* addr, int len, void* arg)
{
    CListener* self = static_cast<CListener*>(arg);
    if (!self || !addr || len <= 0) {
        evutil_closesocket(sock);
        return;
    }
    CAddr peer;
    peer.BIPv6 = self->m_addr.BIPv6;
    AddrS2C(peer, addr, len);
    if (self->m_cb)
        self->m_cb->OnAccept(self, sock, peer);
    else
        evutil_closesocket(sock);
}

void CListener::OnErrorEvent(evconnlistener*, void* arg)
{
    CListener* self = static_cast<CListener*>(arg);
    if (!self)
        return;
    const int err = EVUTIL_SOCKET_ERROR();
    if (err == EMFILE || err == ENFILE || err == ENOBUFS || err == ENOMEM) {
        // Out of descriptors or memory: stop accepting for a while so the
        // loop does not spin, then try again.
        if (!self->m_resumeTimer && self->m_listener) {
            evconnlistener_disable(self->m_listener);
            self->m_resumeTimer = std::make_shared<CEvTimer>(self, self->m_base, kPauseMs, true, true);
            self->m_resumeTimer->Start();
            LogError("Net Tcp Listener Accept Paused! Error " + std::to_string(err) + "!");
        }
        return;
    }
    if (self->m_cb)
        self->m_cb->OnError(self);
}

void CListener::OnTimer(CEvTimer* timer)
{
    if (!timer || timer != m_resumeTimer.get())
        return;
    if (m_listener) {
        evconnlistener_enable(m_listener);
        LogInfo("Net Tcp Listener Accept Resumed!");
    }
    // Released after this callback returns (freeing a timer inside its own
    // callback is allowed by libevent, but keep it simple).
    auto keep = m_resumeTimer;
    m_resumeTimer.reset();
}
