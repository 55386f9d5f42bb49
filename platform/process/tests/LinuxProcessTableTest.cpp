// The process table over a made-up /proc (states, names, owners) and over
// the real one with child processes of this test.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "LinuxProcessTable.h"
#include "RequireTool.h"

using platform::LinuxProcessTable;
using platform::ProcessInfo;

namespace {

std::string makeTempDir()
{
    char tmpl[] = "/tmp/proctable-XXXXXX";
    const char* d = mkdtemp(tmpl);
    return d ? d : "";
}

void removeTree(const std::string& dir)
{
    if (!dir.empty())
        std::system(("rm -rf '" + dir + "'").c_str());
}

void writeFile(const std::string& path, const std::string& text)
{
    std::ofstream(path) << text;
}

const ProcessInfo* findPid(const std::vector<ProcessInfo>& list, long pid)
{
    for (const auto& p : list)
        if (p.pid == pid)
            return &p;
    return nullptr;
}

std::string selfExe()
{
    char buf[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// Starts program with args as a child; uid >= 0 switches the child to it.
pid_t spawn(const std::string& program, const std::vector<std::string>& args, int uid = -1)
{
    const pid_t pid = fork();
    if (pid == 0) {
        if (uid >= 0 && (setgid(static_cast<gid_t>(uid)) != 0 || setuid(static_cast<uid_t>(uid)) != 0))
            _exit(126);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    return pid;
}

// Waits until pred holds for a fresh snapshot; false after 5 s.
template <typename Pred>
bool waitSnapshot(LinuxProcessTable& table, Pred pred)
{
    for (int i = 0; i < 500; ++i) {
        std::vector<ProcessInfo> list;
        if (table.snapshot(list) && pred(list))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

}  // namespace

// One made-up process directory per case: what the status file says and
// where exe points, and what the snapshot must make of it.
TEST(LinuxProcessTable, ReadsMadeUpProcessDirectories)
{
    struct Case {
        const char* what;
        const char* status;   // content of status
        const char* exe;      // target of the exe link; nullptr: no link
        bool listed;
        const char* name;
        const char* path;
        unsigned uid;
    };
    const Case cases[] = {
        {"running program", "Name:\tSignalling\nState:\tS (sleeping)\nUid:\t1000\t1000\t1000\t1000\n",
         "/opt/rx/Signalling", true, "Signalling", "/opt/rx/Signalling", 1000},
        {"long name from the program file, not the cut short name",
         "Name:\tan-extremely-lo\nState:\tR (running)\nUid:\t0\t0\t0\t0\n", "/usr/bin/an-extremely-long-name",
         true, "an-extremely-long-name", "/usr/bin/an-extremely-long-name", 0},
        {"real uid, not the effective one", "Name:\tx\nState:\tS (sleeping)\nUid:\t1001\t0\t0\t0\n", "/bin/x",
         true, "x", "/bin/x", 1001},
        {"program file replaced while running",
         "Name:\tSignalling\nState:\tS (sleeping)\nUid:\t5\t5\t5\t5\n", "/opt/rx/Signalling (deleted)", true,
         "Signalling", "/opt/rx/Signalling", 5},
        {"unreadable program file: short name, no path", "Name:\tkworker/0:1\nState:\tI (idle)\nUid:\t0\t0\t0\t0\n",
         nullptr, true, "kworker/0:1", "", 0},
        {"zombie", "Name:\tSignalling\nState:\tZ (zombie)\nUid:\t0\t0\t0\t0\n", "/opt/rx/Signalling", false, "",
         "", 0},
        {"dead", "Name:\tSignalling\nState:\tX (dead)\nUid:\t0\t0\t0\t0\n", "/opt/rx/Signalling", false, "", "",
         0},
        {"no owner line", "Name:\tSignalling\nState:\tS (sleeping)\n", "/opt/rx/Signalling", false, "", "", 0},
    };

    const std::string root = makeTempDir();
    ASSERT_FALSE(root.empty());
    long pid = 100;
    for (const auto& c : cases) {
        const std::string dir = root + "/" + std::to_string(pid++);
        ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
        writeFile(dir + "/status", c.status);
        if (c.exe) {
            ASSERT_EQ(symlink(c.exe, (dir + "/exe").c_str()), 0);
        }
    }
    // Entries that are not processes.
    ASSERT_EQ(mkdir((root + "/self").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((root + "/12a").c_str(), 0755), 0);
    writeFile(root + "/12a/status", cases[0].status);

    LinuxProcessTable table(root);
    std::vector<ProcessInfo> list;
    ASSERT_TRUE(table.snapshot(list));
    pid = 100;
    size_t listed = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ProcessInfo* p = findPid(list, pid++);
        ASSERT_EQ(p != nullptr, c.listed);
        if (!p)
            continue;
        ++listed;
        EXPECT_EQ(p->name, c.name);
        EXPECT_EQ(p->path, c.path);
        EXPECT_EQ(p->uid, c.uid);
    }
    EXPECT_EQ(list.size(), listed);
    removeTree(root);
}

TEST(LinuxProcessTable, MissingProcFileSystemIsAFailedSnapshot)
{
    LinuxProcessTable table("/nonexistent-proc-root");
    std::vector<ProcessInfo> list{ProcessInfo{}};
    EXPECT_FALSE(table.snapshot(list));
    EXPECT_TRUE(list.empty());
}

TEST(LinuxProcessTable, ListsThisProcessAndChildren)
{
    LinuxProcessTable table;
    EXPECT_EQ(table.currentPid(), static_cast<long>(getpid()));
    EXPECT_EQ(table.currentUid(), static_cast<unsigned>(getuid()));

    std::vector<ProcessInfo> list;
    ASSERT_TRUE(table.snapshot(list));
    const ProcessInfo* self = findPid(list, getpid());
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(self->path, selfExe());
    EXPECT_EQ(self->name, "LinuxProcessTableTest");
    EXPECT_EQ(self->uid, static_cast<unsigned>(getuid()));

    // A program whose name is longer than the system's short name.
    const std::string dir = makeTempDir();
    ASSERT_FALSE(dir.empty());
    const std::string prog = dir + "/a-program-with-a-long-name";
    ASSERT_EQ(std::system(("cp /bin/sleep '" + prog + "'").c_str()), 0);
    const pid_t child = spawn(prog, {"30"});
    ASSERT_GT(child, 0);
    EXPECT_TRUE(waitSnapshot(table, [&](const std::vector<ProcessInfo>& l) {
        const ProcessInfo* p = findPid(l, child);
        return p && p->name == "a-program-with-a-long-name" && p->path == prog;
    }));

    // Ended with terminate; once it is a zombie it is no longer listed.
    EXPECT_TRUE(table.terminate(child));
    EXPECT_TRUE(waitSnapshot(table, [&](const std::vector<ProcessInfo>& l) { return !findPid(l, child); }));
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    EXPECT_FALSE(table.terminate(child));  // reaped: nothing to tell
    removeTree(dir);
}

TEST(LinuxProcessTable, OwnerOfAnotherUsersProcess)
{
    VISORRA_REQUIRE_TOOL(getuid() == 0, "root (to run a child as another user)");
    LinuxProcessTable table;
    const unsigned nobody = 65534;
    const pid_t child = spawn("/bin/sleep", {"30"}, static_cast<int>(nobody));
    ASSERT_GT(child, 0);
    EXPECT_TRUE(waitSnapshot(table, [&](const std::vector<ProcessInfo>& l) {
        const ProcessInfo* p = findPid(l, child);
        return p && p->uid == nobody && p->name == "sleep";
    }));
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
}
