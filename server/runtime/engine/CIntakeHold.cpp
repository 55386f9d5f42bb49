#include "engine/CIntakeHold.h"

#include <utility>
#include <vector>

namespace {

struct HeldEntry {
    CIntakeQueue* Queue;
    std::weak_ptr<void> Owner;
    std::function<void()> Resume;
};

struct HoldState {
    bool Holding = false;
    CIntakeQueue* Full = nullptr;
    event_base* Base = nullptr;
    event* Timer = nullptr;
    std::vector<HeldEntry> Held;
};

thread_local HoldState t_hold;

void ArmPoll(HoldState& s)
{
    const timeval tv{0, CIntakeHold::kPollMs * 1000};
    evtimer_add(s.Timer, &tv);
}

void OnPoll(evutil_socket_t, short, void*)
{
    HoldState& s = t_hold;
    std::vector<HeldEntry> due;
    std::vector<HeldEntry> keep;
    for (HeldEntry& e : s.Held) {
        if (e.Owner.expired())
            continue;
        if (e.Queue->HasRoomForIntake())
            due.push_back(std::move(e));
        else
            keep.push_back(std::move(e));
    }
    s.Held.swap(keep);
    // A resumed connection may be held again (by what it reads later), so
    // the list is settled before any resume runs.
    for (HeldEntry& e : due) {
        std::shared_ptr<void> alive = e.Owner.lock();
        if (alive && e.Resume)
            e.Resume();
    }
    if (!s.Held.empty() && s.Timer && !evtimer_pending(s.Timer, nullptr))
        ArmPoll(s);
}

}  // namespace

void CIntakeHold::MarkHolding()
{
    t_hold.Holding = true;
}

bool CIntakeHold::IsHolding()
{
    return t_hold.Holding;
}

void CIntakeHold::NoteFull(CIntakeQueue* queue)
{
    t_hold.Full = queue;
}

CIntakeQueue* CIntakeHold::TakeFull()
{
    return std::exchange(t_hold.Full, nullptr);
}

void CIntakeHold::Hold(event_base* base, CIntakeQueue* queue, std::weak_ptr<void> owner,
                       std::function<void()> resume)
{
    HoldState& s = t_hold;
    if (!base || !queue)
        return;
    if (s.Timer && s.Base != base) {
        // A thread runs one loop; a new one means the old loop has ended
        // without ReleaseThread, so its timer is left alone.
        s.Held.clear();
        s.Timer = nullptr;
    }
    if (!s.Timer) {
        s.Timer = evtimer_new(base, &OnPoll, nullptr);
        s.Base = base;
        if (!s.Timer) {
            // Nothing could ever resume it: not held.
            if (resume)
                resume();
            return;
        }
    }
    s.Held.push_back(HeldEntry{queue, std::move(owner), std::move(resume)});
    if (!evtimer_pending(s.Timer, nullptr))
        ArmPoll(s);
}

void CIntakeHold::ReleaseThread()
{
    HoldState& s = t_hold;
    s.Held.clear();
    s.Full = nullptr;
    if (s.Timer) {
        event_free(s.Timer);
        s.Timer = nullptr;
    }
    s.Base = nullptr;
}

size_t CIntakeHold::HeldCount()
{
    return t_hold.Held.size();
}

bool CIntakeHold::PollArmed()
{
    return t_hold.Timer && evtimer_pending(t_hold.Timer, nullptr);
}
