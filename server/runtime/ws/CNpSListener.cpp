#include "ws/CNpSListener.h"

#include <cstdio>

#include "wslib/WsLib.h"

namespace {

bool Readable(const std::string& path)
{
    if (path.empty())
        return false;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    std::fclose(f);
    return true;
}

const char* OrNull(const std::string& s)
{
    return s.empty() ? nullptr : s.c_str();
}

} // namespace

CNpSListener::CNpSListener(CNpSListenerCb* cb, event_base* base, const CAddr& addr,
                           const CNpTlsConf& tls)
    : m_cb(cb), m_addr(addr), m_tls(tls), m_acceptor(base)
{
}

CNpSListener::~CNpSListener()
{
    m_acceptor.Close();
    if (m_opts) {
        WsConnOptsUnref(m_opts);
        m_opts = nullptr;
    }
}

int CNpSListener::Bind()
{
    WsCtx* ctx = m_acceptor.Ctx();
    if (!ctx)
        return -1;
    if (!WsCtxSetCertificate(ctx, OrNull(m_tls.ServerName), m_tls.CertificateFile.c_str(),
                             m_tls.PrivateKeyFile.c_str(), OrNull(m_tls.ChainFile)))
        return -1;
    if (!m_opts) {
        m_opts = WsConnOptsNew();
        if (!m_opts)
            return -1;
        m_opts->Reuse = 0;
        m_opts->NoVerifyPeer = 1;
        m_opts->AllowNoOrigin = 0;
    }
    m_opts->CertFile = m_tls.CertificateFile;
    if (!Readable(m_opts->CertFile))
        return -1;
    m_opts->KeyFile = m_tls.PrivateKeyFile;
    if (!Readable(m_opts->KeyFile))
        return -1;
    if (!m_tls.ChainFile.empty()) {
        m_opts->ChainFile = m_tls.ChainFile;
        if (!Readable(m_opts->ChainFile))
            return -1;
    }
    m_opts->CaFile = m_tls.CACertificateFile;
    if (!Readable(m_opts->CaFile))
        return -1;

    WsConn* listener = m_acceptor.OpenListener(m_addr, m_opts);
    if (!listener)
        return -1;
    listener->TlsOn = 1;
    if (!WsListenerSetCertificate(listener, m_tls.CertificateFile.c_str(),
                                  m_tls.PrivateKeyFile.c_str(), OrNull(m_tls.ChainFile)))
        return -1;
    m_bound = true;
    return 0;
}

int CNpSListener::Listen()
{
    if (!m_bound && Bind() < 0)
        return -1;
    return m_acceptor.Arm([this](WsConn* conn) {
        if (m_cb)
            m_cb->OnAccept(this, conn);
        else
            WsConnClose(conn);
    });
}
