#include "ws/CNpAcceptor.h"

#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>

#include "event/EvEventFree.h"
#include "log/CDLogOpt.h"
#include "wslib/WsLib.h"

CNpAcceptor::CNpAcceptor(event_base* base) : m_base(base)
{
}

CNpAcceptor::~CNpAcceptor()
{
    Close();
}

void CNpAcceptor::HostAndPort(CAddr& addr, std::string& host, std::string& port, int& family)
{
    if (addr.IP.empty())
        addr.IP = addr.BIPv6 ? "0:0:0:0:0:0:0:0" : "0.0.0.0";
    host = addr.IP;
    port = std::to_string(addr.Port);
    family = addr.BIPv6 ? WS_FAMILY_IPV6 : WS_FAMILY_IPV4;
}

WsCtx* CNpAcceptor::Ctx()
{
    if (!m_ctx)
        m_ctx = WsCtxNew();
    return m_ctx;
}

WsConn* CNpAcceptor::OpenListener(CAddr& addr, WsConnOpts* opts)
{
    if (!Ctx() || m_listener)
        return nullptr;
    std::string host, port;
    int family = 0;
    HostAndPort(addr, host, port, family);
    if (!m_claim.Take(CPortClaim::Proto::Tcp, addr.BIPv6, addr.Port))
        return nullptr;
    if (opts)
        WsConnOptsRef(opts);
    m_listener = WsListenerBind(m_ctx, family, opts, host.c_str(), port.c_str());
    if (!m_listener) {
        if (opts)
            WsConnOptsUnref(opts);
        m_claim.Release();
        return nullptr;
    }
    if (!WsConnIsOpen(m_listener))
        return nullptr;
    m_socket = m_listener->Fd;
    return m_listener;
}

int CNpAcceptor::Arm(AcceptFn fn)
{
    if (!m_listener || !WsConnIsOpen(m_listener) || m_acceptEv)
        return -1;
    if (WsListenerListen(m_listener) < 0)
        return -1;
    m_fn = std::move(fn);
    WsSocketSetNonBlocking(m_socket);
    m_acceptEv = event_new(m_base, m_socket, EV_READ | EV_PERSIST, &CNpAcceptor::OnAcceptEvent, this);
    if (!m_acceptEv)
        return -1;
    if (event_add(m_acceptEv, nullptr) < 0)
        return -1;
    return 0;
}

void CNpAcceptor::Close()
{
    m_resumeTimer.reset();
    EvEventFree(m_acceptEv);
    if (m_listener) {
        WsConnClose(m_listener);
        m_listener = nullptr;
    }
    if (m_ctx) {
        WsCtxUnref(m_ctx);
        m_ctx = nullptr;
    }
    m_socket = -1;
    m_claim.Release();
    WsTlsClearInitialised();
}

uint16_t CNpAcceptor::GetBoundPort() const
{
    if (!m_listener || !WsConnIsOpen(m_listener))
        return 0;
    sockaddr_storage ss;
    socklen_t len = sizeof(ss);
    if (::getsockname(m_listener->Fd, reinterpret_cast<sockaddr*>(&ss), &len) != 0)
        return 0;
    if (ss.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port);
    return ntohs(reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
}

void CNpAcceptor::OnAcceptEvent(evutil_socket_t, short, void* arg)
{
    CNpAcceptor* self = static_cast<CNpAcceptor*>(arg);
    if (self)
        self->AcceptOne();
}

void CNpAcceptor::AcceptOne()
{
    if (!m_listener || !WsConnIsOpen(m_listener) || !m_ctx)
        return;
    int fd = ::accept4(m_listener->Fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
        if ((errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) &&
            m_acceptEv && !(m_resumeTimer && m_resumeTimer->IsEnabled())) {
            LogError("Net Np Listener Accept Paused: " + std::to_string(errno));
            event_del(m_acceptEv);
            m_resumeTimer = std::make_shared<CEvTimer>(this, m_base, kPauseMs, true, true);
            if (m_resumeTimer->Start() < 0) {
                m_resumeTimer.reset();
                event_add(m_acceptEv, nullptr);
            }
        }
        return;
    }
    WsConn* conn = WsListenerAccept(m_ctx, m_listener, fd);
    if (!conn)
        return;
    if (!WsConnIsOpen(conn) || !m_fn) {
        WsConnClose(conn);
        return;
    }
    m_fn(conn);
}

void CNpAcceptor::OnTimer(CEvTimer* timer)
{
    if (!timer || timer != m_resumeTimer.get())
        return;
    // One-shot: it stays (disabled) until the next pause replaces it or
    // Close releases it, so that it is not destroyed inside its own callback.
    if (m_acceptEv)
        event_add(m_acceptEv, nullptr);
    m_resumeTimer->SetEnabled(false);
}
