// Passes on a thread: what is registered runs once when the pass ends, in
// order, also what a task registers while the pass ends; nothing is
// deferred outside a pass; an inner scope leaves the end to the outer one;
// each thread has its own pass; a task for the next pass waits for it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/CLoopPass.h"

namespace {

class Task : public CLoopPassTask {
public:
    Task(std::vector<std::string>& log, std::string name) : m_log(log), m_name(std::move(name)) {}
    void OnPassEnd() override
    {
        m_log.push_back(m_name);
        if (then)
            CLoopPass::AtEnd(then, nullptr);
        then = nullptr;
    }
    Task* then = nullptr;   // registered from inside OnPassEnd

private:
    std::vector<std::string>& m_log;
    std::string m_name;
};

TEST(EngineLoopPass, RegisteredTasksRunOnceInOrderWhenThePassEnds)
{
    std::vector<std::string> log;
    Task a(log, "a"), b(log, "b"), c(log, "c");
    a.then = &c;
    EXPECT_FALSE(CLoopPass::Active());
    ASSERT_TRUE(CLoopPass::Begin());
    EXPECT_TRUE(CLoopPass::Active());
    CLoopPass::AtEnd(&a, nullptr);
    CLoopPass::AtEnd(&b, nullptr);
    EXPECT_TRUE(log.empty());
    CLoopPass::End();
    EXPECT_FALSE(CLoopPass::Active());
    EXPECT_EQ((std::vector<std::string>{"a", "b", "c"}), log);
    // The next pass starts empty.
    log.clear();
    CLoopPass::Begin();
    CLoopPass::End();
    EXPECT_TRUE(log.empty());
}

TEST(EngineLoopPass, OutsideAPassNothingIsKept)
{
    std::vector<std::string> log;
    auto t = std::make_shared<Task>(log, "t");
    std::weak_ptr<Task> watch = t;
    CLoopPass::AtEnd(t.get(), t);
    t.reset();
    EXPECT_TRUE(watch.expired());
    CLoopPass::Begin();
    CLoopPass::End();
    EXPECT_TRUE(log.empty());
}

TEST(EngineLoopPass, TheKeptOwnerLivesUntilTheEndAndIsLetGoThen)
{
    std::vector<std::string> log;
    auto t = std::make_shared<Task>(log, "t");
    std::weak_ptr<Task> watch = t;
    CLoopPass::Begin();
    CLoopPass::AtEnd(t.get(), t);
    t.reset();
    EXPECT_FALSE(watch.expired());
    CLoopPass::End();
    EXPECT_EQ(std::vector<std::string>{"t"}, log);
    EXPECT_TRUE(watch.expired());
}

TEST(EngineLoopPass, AnInnerScopeLeavesTheEndToTheOuterOne)
{
    std::vector<std::string> log;
    Task a(log, "a");
    {
        CLoopPass::Scope outer;
        {
            CLoopPass::Scope inner;
            CLoopPass::AtEnd(&a, nullptr);
        }
        EXPECT_TRUE(CLoopPass::Active());
        EXPECT_TRUE(log.empty());
    }
    EXPECT_FALSE(CLoopPass::Active());
    EXPECT_EQ(std::vector<std::string>{"a"}, log);
}

TEST(EngineLoopPass, EachThreadHasItsOwnPass)
{
    std::vector<std::string> log;
    Task a(log, "a");
    CLoopPass::Scope mine;
    bool otherActive = true;
    std::thread other([&] {
        otherActive = CLoopPass::Active();
        // Registered outside a pass of that thread: never runs.
        CLoopPass::AtEnd(&a, nullptr);
    });
    other.join();
    EXPECT_FALSE(otherActive);
    CLoopPass::End();
    EXPECT_TRUE(log.empty());
}

// Ends the pass from inside its own end, then registers another task.
class EndingTask : public CLoopPassTask {
public:
    EndingTask(std::vector<std::string>& log, CLoopPassTask* then) : m_log(log), m_then(then) {}
    void OnPassEnd() override
    {
        m_log.push_back("ending");
        CLoopPass::End();
        CLoopPass::Begin();
        EXPECT_TRUE(CLoopPass::Active());
        CLoopPass::AtEnd(m_then, nullptr);
    }

private:
    std::vector<std::string>& m_log;
    CLoopPassTask* m_then;
};

TEST(EngineLoopPass, AnEndFromInsideTheEndingPassRunsNothingTwiceAndLosesNothing)
{
    std::vector<std::string> log;
    Task a(log, "a"), later(log, "later");
    EndingTask ending(log, &later);
    CLoopPass::Begin();
    CLoopPass::AtEnd(&a, nullptr);
    CLoopPass::AtEnd(&ending, nullptr);
    CLoopPass::End();
    EXPECT_EQ((std::vector<std::string>{"a", "ending", "later"}), log);
    EXPECT_FALSE(CLoopPass::Active());
}

// Registers another task from inside its end, first or not.
class ChainTask : public CLoopPassTask {
public:
    ChainTask(std::vector<std::string>& log, std::string name) : m_log(log), m_name(std::move(name)) {}
    void OnPassEnd() override
    {
        m_log.push_back(m_name);
        if (then) {
            if (thenFirst)
                CLoopPass::AtEndFirst(then, nullptr);
            else
                CLoopPass::AtEnd(then, nullptr);
        }
        then = nullptr;
    }
    CLoopPassTask* then = nullptr;
    bool thenFirst = false;

private:
    std::vector<std::string>& m_log;
    std::string m_name;
};

TEST(EngineLoopPass, FirstTasksRunBeforeTheOthersWhenEverTheyAreRegistered)
{
    struct Reg {
        char name;
        bool first;
    };
    struct Case {
        const char* what;
        std::vector<Reg> regs;
        // A task registered by the first in regs while the pass ends.
        bool chainFirst;
        std::string expected;   // names in run order; 'x' for the chained one
    };
    const Case cases[] = {
        {"first after others", {{'a', false}, {'b', false}, {'c', true}}, false, "cabx"},
        {"several firsts keep their order", {{'a', true}, {'b', false}, {'c', true}}, false, "acbx"},
        {"a first registered while ending runs before the next other", {{'a', false}, {'b', false}}, true, "axb"},
        {"an other registered by a first runs after the others", {{'a', true}, {'b', false}}, false, "abx"},
        {"only others", {{'a', false}, {'b', false}}, false, "abx"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> log;
        std::vector<std::unique_ptr<ChainTask>> tasks;
        ChainTask chained(log, "x");
        {
            CLoopPass::Scope pass;
            for (const Reg& r : c.regs) {
                tasks.push_back(std::make_unique<ChainTask>(log, std::string(1, r.name)));
                if (r.first)
                    CLoopPass::AtEndFirst(tasks.back().get(), nullptr);
                else
                    CLoopPass::AtEnd(tasks.back().get(), nullptr);
            }
            tasks.front()->then = &chained;
            tasks.front()->thenFirst = c.chainFirst;
        }
        std::string order;
        for (const std::string& n : log)
            order += n;
        EXPECT_EQ(c.expected, order);
        EXPECT_FALSE(CLoopPass::Active());
    }
    // Outside a pass nothing is kept.
    std::vector<std::string> log;
    ChainTask t(log, "t");
    CLoopPass::AtEndFirst(&t, nullptr);
    CLoopPass::Scope pass;
    CLoopPass::End();
    EXPECT_TRUE(log.empty());
}

TEST(EngineLoopPass, ATaskForTheNextPassRunsWhenTheNextPassEndsWhetherOrNotOneRuns)
{
    std::vector<std::string> log;
    Task later(log, "later"), now(log, "now");
    // Asked for outside a pass, and from inside a pass's end.
    CLoopPass::AtNextPass(&later);
    ASSERT_TRUE(CLoopPass::Begin());
    CLoopPass::AtEnd(&now, nullptr);
    EXPECT_TRUE(log.empty());
    CLoopPass::End();
    EXPECT_EQ((std::vector<std::string>{"later", "now"}), log);
    log.clear();
    struct Again : CLoopPassTask {
        explicit Again(Task* t) : next(t) {}
        void OnPassEnd() override { CLoopPass::AtNextPass(next); }
        Task* next;
    } again(&later);
    ASSERT_TRUE(CLoopPass::Begin());
    CLoopPass::AtEnd(&again, nullptr);
    CLoopPass::End();
    EXPECT_TRUE(log.empty());
    {
        CLoopPass::Scope next;
        EXPECT_TRUE(log.empty());
    }
    EXPECT_EQ(std::vector<std::string>{"later"}, log);
}

}  // namespace
