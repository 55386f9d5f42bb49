#include "server/CMsgAck.h"

CMsgAck::CMsgAck(std::function<void(uint32_t code)> send) : m_send(std::move(send)) {}

void CMsgAck::Expect(EPart part)
{
    std::lock_guard<std::mutex> lock(m_mtx);
    if (m_expected[part])
        return;
    m_expected[part] = true;
    ++m_waiting;
}

void CMsgAck::Finish(EPart part, uint32_t code)
{
    uint32_t result = 0;
    {
        std::lock_guard<std::mutex> lock(m_mtx);
        if (!m_expected[part] || m_done[part])
            return;
        m_done[part] = true;
        m_codes[part] = code;
        if (--m_waiting > 0)
            return;
        for (EPart p : {Part_Relay, Part_Publish, Part_Save, Part_Route}) {
            if (m_codes[p] != 0) {
                result = m_codes[p];
                break;
            }
        }
    }
    if (!m_cancelled && m_send)
        m_send(result);
}
