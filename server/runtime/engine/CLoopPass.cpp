#include "engine/CLoopPass.h"

#include <utility>

namespace {

struct PassEntry {
    CLoopPassTask* Task;
    std::shared_ptr<void> Keep;
};

struct PassState {
    bool Active = false;
    bool Ending = false;   // End is running the tasks
    std::vector<PassEntry> First;   // AtEndFirst
    std::vector<PassEntry> Tasks;
    std::vector<CLoopPassTask*> Next;   // AtNextPass, for the next Begin
};

thread_local PassState t_pass;
thread_local bool t_intake = false;

}  // namespace

bool CLoopPass::Active()
{
    return t_pass.Active;
}

bool CLoopPass::Begin()
{
    if (t_pass.Active)
        return false;
    t_pass.Active = true;
    if (!t_pass.Next.empty()) {
        for (CLoopPassTask* task : t_pass.Next)
            t_pass.Tasks.push_back(PassEntry{task, nullptr});
        t_pass.Next.clear();
    }
    return true;
}

void CLoopPass::End()
{
    PassState& s = t_pass;
    // An End asked for by a task while the pass ends (a push that finds a
    // queue full, say) leaves it to the running one.
    if (!s.Active || s.Ending)
        return;
    s.Ending = true;
    // Tasks may register more (a flushed write that queues work, say): the
    // index walks see them, and the pass stays open until both lists are
    // done. A first task registered meanwhile runs before the next other.
    size_t f = 0;
    size_t i = 0;
    for (;;) {
        PassEntry e;
        if (f < s.First.size()) {
            e = std::move(s.First[f]);
            s.First[f].Task = nullptr;
            ++f;
        } else if (i < s.Tasks.size()) {
            e = std::move(s.Tasks[i]);
            s.Tasks[i].Task = nullptr;
            ++i;
        } else {
            break;
        }
        if (e.Task)
            e.Task->OnPassEnd();
    }
    s.First.clear();
    s.Tasks.clear();
    s.Ending = false;
    s.Active = false;
    // Keep the vector's memory for the next pass unless it grew large.
    if (s.Tasks.capacity() > 4096)
        std::vector<PassEntry>().swap(s.Tasks);
    if (s.First.capacity() > 4096)
        std::vector<PassEntry>().swap(s.First);
}

void CLoopPass::AtEnd(CLoopPassTask* task, std::shared_ptr<void> keep)
{
    if (!t_pass.Active || !task)
        return;
    t_pass.Tasks.push_back(PassEntry{task, std::move(keep)});
}

void CLoopPass::AtEndFirst(CLoopPassTask* task, std::shared_ptr<void> keep)
{
    if (!t_pass.Active || !task)
        return;
    t_pass.First.push_back(PassEntry{task, std::move(keep)});
}

void CLoopPass::AtNextPass(CLoopPassTask* task)
{
    if (task)
        t_pass.Next.push_back(task);
}

void CLoopPass::MarkIntake()
{
    t_intake = true;
}

bool CLoopPass::IsIntake()
{
    return t_intake;
}
