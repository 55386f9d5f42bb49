#include "tcp/CListener.h"

#include <cerrno>
#include <sys/socket.h>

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
        evconnlistener_free(m_listener);
        m_listener = nullptr;
    }
    m_socket = NET_INVALID_SOCKET;
}

int CListener::Listen()
{
    sockaddr* sa = nullptr;
    int len = 0;
    if (AddrC2S(m_addr, sa, len) != 0 || !sa)
        return -1;
    unsigned flags = LEV_OPT_CLOSE_ON_FREE | LEV_OPT_REUSEABLE | LEV_OPT_CLOSE_ON_EXEC;
    if (m_addr.BIPv6)
        flags |= LEV_OPT_BIND_IPV6ONLY;   // IPv4 has a listener of its own
    m_listener = evconnlistener_new_bind(m_base, &CListener::OnAcceptEvent, this, flags, kBacklog, sa, len);
    ReleaseSAddr(sa);
    if (!m_listener)
        return -1;
    evconnlistener_set_error_cb(m_listener, &CListener::OnErrorEvent);
    evconnlistener_enable(m_listener);
    m_socket = evconnlistener_get_fd(m_listener);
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
