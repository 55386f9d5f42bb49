#include "ws/CNpListener.h"

#include "wslib/WsLib.h"

CNpListener::CNpListener(CNpListenerCb* cb, event_base* base, const CAddr& addr)
    : m_cb(cb), m_addr(addr), m_acceptor(base)
{
}

CNpListener::~CNpListener()
{
    Uninit();
}

int CNpListener::Bind()
{
    if (!m_acceptor.Ctx())
        return -1;
    return m_acceptor.OpenListener(m_addr, nullptr) ? 0 : -1;
}

int CNpListener::Listen()
{
    if (!m_acceptor.Listener() && Bind() < 0)
        return -1;
    return m_acceptor.Arm([this](WsConn* conn) {
        if (m_cb)
            m_cb->OnAccept(this, conn);
        else
            WsConnClose(conn);
    });
}

void CNpListener::Uninit()
{
    m_acceptor.Close();
}
