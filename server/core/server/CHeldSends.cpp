#include "server/CHeldSends.h"

#include "work/CSWMod.h"

CHeldSends& CHeldSends::ThreadHeld()
{
    thread_local CHeldSends held;
    return held;
}

int CHeldSends::Send(const std::shared_ptr<CNetConn>& conn, std::shared_ptr<CZDataBuf>& pkg)
{
    if (!conn)
        return -1;
    CHeldSends& h = ThreadHeld();
    // Behind answers held already (or going out now), in order; else held
    // only while there is gathered work to wait for.
    if (h.m_sending || !h.m_held.empty() || CSWMod::AfterHandOver(&h)) {
        h.m_held.push_back(Held{conn, pkg});
        return 0;
    }
    return conn->SendData(pkg);
}

size_t CHeldSends::HeldCount()
{
    return ThreadHeld().m_held.size();
}

void CHeldSends::OnPassEnd()
{
    // A send may lead to another one (a failed write reports its close):
    // that one joins the end of the list and goes in this round.
    m_sending = true;
    for (size_t i = 0; i < m_held.size(); ++i) {
        Held h = std::move(m_held[i]);
        h.Conn->SendData(h.Pkg);
    }
    m_held.clear();
    m_sending = false;
}
