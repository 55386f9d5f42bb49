#include "engine/CIntakeHold.h"

#include <poll.h>
#include <utility>
#include <vector>

namespace {

struct HeldEntry {
    CIntakeQueue* Queue;
    std::weak_ptr<void> Owner;
    std::function<void()> Resume;
    int Fd;
    std::function<void()> Closed;
    bool PeerGone = false;
};

struct HoldState {
    bool Holding = false;
    CIntakeQueue* Full = nullptr;
    event_base* Base = nullptr;
    event* Timer = nullptr;
    std::vector<HeldEntry> Held;
    // Polls until the next look at the held sockets.
    int UntilCloseCheck = 0;
};

thread_local HoldState t_hold;

void ArmPoll(HoldState& s)
{
    const timeval tv{0, CIntakeHold::kPollMs * 1000};
    evtimer_add(s.Timer, &tv);
}

// Marks the held entries whose socket's peer has closed or reset it: one
// poll(2) over all of them.
void CheckClosed(std::vector<HeldEntry>& held)
{
    std::vector<pollfd> fds;
    std::vector<size_t> at;
    for (size_t i = 0; i < held.size(); ++i) {
        if (held[i].Fd >= 0 && held[i].Closed) {
            fds.push_back(pollfd{held[i].Fd, POLLRDHUP, 0});
            at.push_back(i);
        }
    }
    if (fds.empty() || ::poll(fds.data(), fds.size(), 0) <= 0)
        return;
    for (size_t k = 0; k < fds.size(); ++k) {
        if (fds[k].revents & (POLLRDHUP | POLLHUP | POLLERR))
            held[at[k]].PeerGone = true;
    }
}

void OnPoll(evutil_socket_t, short, void*)
{
    HoldState& s = t_hold;
    if (--s.UntilCloseCheck <= 0) {
        s.UntilCloseCheck = CIntakeHold::kClosePollMs / CIntakeHold::kPollMs;
        CheckClosed(s.Held);
    }
    std::vector<HeldEntry> due;
    std::vector<HeldEntry> keep;
    for (HeldEntry& e : s.Held) {
        if (e.Owner.expired())
            continue;
        if (e.PeerGone || e.Queue->HasRoomForIntake())
            due.push_back(std::move(e));
        else
            keep.push_back(std::move(e));
    }
    s.Held.swap(keep);
    // A resumed connection may be held again (by what it reads later), so
    // the list is settled before any resume runs.
    for (HeldEntry& e : due) {
        std::shared_ptr<void> alive = e.Owner.lock();
        if (!alive)
            continue;
        if (e.PeerGone)
            e.Closed();
        else if (e.Resume)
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
                       std::function<void()> resume, int fd, std::function<void()> closed)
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
    if (s.Held.empty())
        s.UntilCloseCheck = kClosePollMs / kPollMs;
    s.Held.push_back(HeldEntry{queue, std::move(owner), std::move(resume), fd, std::move(closed)});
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
