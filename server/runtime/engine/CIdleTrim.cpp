#include "engine/CIdleTrim.h"

#include <malloc.h>

#include <algorithm>
#include <cstdint>

std::atomic<CIdleTrim*> CIdleTrim::s_installed{nullptr};

namespace {
thread_local uint32_t t_turns = 0;
}  // namespace

CIdleTrim::CIdleTrim(event_base* base, TrimFn trim, uint32_t periodMs)
    : m_base(base), m_trim(std::move(trim)), m_periodMs(periodMs)
{
    if (!m_trim)
        m_trim = [] { malloc_trim(0); };
}

CIdleTrim::~CIdleTrim()
{
    CIdleTrim* self = this;
    s_installed.compare_exchange_strong(self, nullptr);
    m_timer.reset();
}

int CIdleTrim::Init()
{
    if (!m_base)
        return 0;
    // One-shot: every firing decides whether to arm it again.
    m_timer = std::make_shared<CEvTimer>(this, m_base, m_periodMs, true, false);
    return m_timer->Start();
}

void CIdleTrim::Note(uint32_t turns)
{
    t_turns += turns;
    if (t_turns < kTurnBatch)
        return;
    const uint32_t batch = t_turns;
    t_turns = 0;
    m_turns.fetch_add(batch, std::memory_order_relaxed);
    if (!m_armed.load(std::memory_order_relaxed) && !m_armed.exchange(true))
        Arm();
}

void CIdleTrim::Arm()
{
    if (!m_timer)
        return;
    // A one-shot timer that has fired is still marked enabled: switch it
    // off and on to arm it for another period.
    m_timer->SetEnabled(false);
    m_timer->SetEnabled(true);
}

int CIdleTrim::Check()
{
    const uint64_t turns = m_turns.exchange(0);
    if (turns != 0) {
        if (turns >= kBusyTurns)
            m_dirty = true;
        Arm();   // still marked armed
        return 0;
    }
    int r = -1;
    if (m_dirty) {
        m_dirty = false;
        m_trim();
        ++m_trims;
        r = 1;
    }
    m_armed = false;
    // A batch reported between the look and the mark found the check
    // armed and did not arm it: look once more.
    if (m_turns.load() != 0 && !m_armed.exchange(true))
        Arm();
    return r;
}

void CIdleTrim::OnTimer(CEvTimer* timer)
{
    if (timer && timer == m_timer.get())
        Check();
}

void CIdleTrim::Install(CIdleTrim* trim)
{
    s_installed = trim;
}

void CIdleTrim::NoteTurn()
{
    CIdleTrim* trim = s_installed.load(std::memory_order_acquire);
    if (trim)
        trim->Note();
}

void CIdleTrim::NoteReleased(size_t conns)
{
    CIdleTrim* trim = s_installed.load(std::memory_order_acquire);
    if (trim && conns > 0)
        trim->Note(static_cast<uint32_t>(std::min<size_t>(conns, UINT32_MAX / 2)));
}
