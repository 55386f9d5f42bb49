// Which processes the launcher counts as a running server and which it
// ends, over a made-up process table.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <algorithm>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "FakeProcessTable.h"
#include "RySignalServer.h"

using launchertest::FakeTable;
using launchertest::proc;
using platform::ProcessInfo;

namespace {

const char* kFolder = "/opt/visorra";
const char* kProgram = "/opt/visorra/Signalling";

}  // namespace

TEST(RySignalServerRules, ProgramPathIsInTheProgramFolder)
{
    RySignalServer server(kFolder, std::make_unique<FakeTable>());
    EXPECT_EQ(server.programPath(), QString(kProgram));
}

TEST(RySignalServerRules, RunningMeansAnotherProcessOfThatName)
{
    struct Case {
        const char* what;
        std::vector<ProcessInfo> processes;
        bool snapshotFails;
        bool running;
    };
    const std::vector<Case> cases = {
        {"nothing runs", {proc(1, "/sbin/init", 0, "init")}, false, false},
        {"ours", {proc(20, kProgram, 1000)}, false, true},
        {"from another folder", {proc(20, "/srv/x/Signalling", 1000)}, false, true},
        {"another user's, program file unreadable", {proc(20, "", 0)}, false, true},
        {"only this process carries the name", {proc(10, kProgram, 1000)}, false, false},
        {"name differs in case", {proc(20, "/opt/visorra/signalling", 1000, "signalling")}, false, false},
        {"longer name", {proc(20, "/opt/visorra/Signalling2", 1000, "Signalling2")}, false, false},
        {"failed snapshot", {proc(20, kProgram, 1000)}, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto table = std::make_unique<FakeTable>();
        table->processes = c.processes;
        table->snapshotFails = c.snapshotFails;
        FakeTable* t = table.get();
        RySignalServer server(kFolder, std::move(table));
        EXPECT_EQ(server.isRunning(), c.running);
        EXPECT_TRUE(t->told.empty());
    }
}

TEST(RySignalServerRules, StopEndsOnlyThisProgramFileOfThisUser)
{
    auto table = std::make_unique<FakeTable>();
    table->processes = {
        proc(10, kProgram, 1000),                        // this process (cannot happen, but never itself)
        proc(21, kProgram, 1000),                        // ours: ended
        proc(22, kProgram, 1000),                        // ours, refuses: skipped, the rest go on
        proc(23, kProgram, 1000),                        // ours: ended
        proc(31, kProgram, 0),                           // same file, another user
        proc(32, "/srv/other/Signalling", 1000),         // same name, another folder
        proc(33, "", 1000),                              // program file unknown
        proc(34, "/opt/visorra/Signalling.old", 1000, "Signalling.old"),
        proc(35, "/opt/visorra/sub/../Signalling", 1000),  // same file, spelled differently
    };
    table->refuse = {22};
    FakeTable* t = table.get();
    RySignalServer server(kFolder, std::move(table));
    EXPECT_EQ(server.stop(), 3);
    EXPECT_EQ(t->told, (std::vector<long>{21, 22, 23, 35}));
}

TEST(RySignalServerRules, StopWithFailedSnapshotEndsNothing)
{
    auto table = std::make_unique<FakeTable>();
    table->processes = {proc(21, kProgram, 1000)};
    table->snapshotFails = true;
    FakeTable* t = table.get();
    RySignalServer server(kFolder, std::move(table));
    EXPECT_EQ(server.stop(), 0);
    EXPECT_TRUE(t->told.empty());
}

TEST(RySignalServerRules, OwnRunningMeansThisProgramFileOfThisUser)
{
    struct Case {
        const char* what;
        ProcessInfo process;
        bool own;
    };
    const std::vector<Case> cases = {
        {"ours", proc(20, kProgram, 1000), true},
        {"ours, spelled differently", proc(20, "/opt/visorra/sub/../Signalling", 1000), true},
        {"same name from another folder", proc(20, "/srv/x/Signalling", 1000), false},
        {"same file, another user", proc(20, kProgram, 0), false},
        {"another user's, program file unreadable", proc(20, "", 0), false},
        {"this process", proc(10, kProgram, 1000), false},
    };
    for (const Case& c : cases) {
        auto table = std::make_unique<FakeTable>();
        table->processes = {c.process};
        RySignalServer server(kFolder, std::move(table));
        EXPECT_EQ(server.isOwnRunning(), c.own) << c.what;
        EXPECT_EQ(server.isRunning(), c.process.pid != 10) << c.what;
    }
}

// The stop's wait, on a clock of the test's own.
class StopWaitTest : public ::testing::Test {
protected:
    RySignalServer* make(std::unique_ptr<FakeTable> table)
    {
        m_table = table.get();
        m_server = std::make_unique<RySignalServer>(kFolder, std::move(table));
        m_server->setWaitClock({[this] { return m_now; }, [this](int ms) {
                                    m_pauses.push_back(ms);
                                    m_now += ms;
                                }});
        return m_server.get();
    }

    qint64 m_now = 1000;
    std::vector<int> m_pauses;
    FakeTable* m_table = nullptr;
    std::unique_ptr<RySignalServer> m_server;
};

TEST_F(StopWaitTest, ReturnsOnceTheToldServersAreGone)
{
    auto table = std::make_unique<FakeTable>();
    table->processes = {proc(21, kProgram, 1000), proc(22, kProgram, 1000), proc(32, "/srv/other/Signalling", 1000)};
    table->linger = {{21, 2}, {22, 5}};
    RySignalServer* server = make(std::move(table));
    EXPECT_EQ(server->stop(), 2);
    // Listed in five snapshots after the tell, gone in the sixth; the
    // other folder's program never held the wait up.
    EXPECT_EQ(m_pauses, std::vector<int>(5, RySignalServer::kStopPollMs));
    EXPECT_FALSE(server->isOwnRunning());
}

TEST_F(StopWaitTest, GivesUpAfterThreeSecondsOnAServerThatStaysAndNeverForOneItCouldNotTell)
{
    auto table = std::make_unique<FakeTable>();
    table->processes = {proc(21, kProgram, 1000), proc(22, kProgram, 1000)};
    table->linger = {{21, -1}};
    table->refuse = {22};
    RySignalServer* server = make(std::move(table));
    const qint64 start = m_now;
    EXPECT_EQ(server->stop(), 1);
    EXPECT_EQ(m_now - start, RySignalServer::kStopWaitMs);
    EXPECT_TRUE(server->isOwnRunning());

    // Nothing told, nothing waited for.
    auto refusing = std::make_unique<FakeTable>();
    refusing->processes = {proc(22, kProgram, 1000)};
    refusing->refuse = {22};
    m_pauses.clear();
    RySignalServer* other = make(std::move(refusing));
    EXPECT_EQ(other->stop(), 0);
    EXPECT_TRUE(m_pauses.empty());
}
