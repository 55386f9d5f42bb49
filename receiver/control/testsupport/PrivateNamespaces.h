#pragma once
// Test programs that need fixed ports, their own network or their own
// processes run themselves again inside private network, process and mount
// namespaces (unshare); everything the run leaves behind ends with it, and
// nothing it sends reaches the host's network.
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace rytest {

// An empty file system of this mount namespace's own over path.
inline void mountPrivateDir(const char* path)
{
    ::mkdir(path, 01777);
    if (::mount("tmpfs", path, "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777") != 0)
        std::fprintf(stderr, "private %s: %s\n", path, std::strerror(errno));
}

// Returns false when this process already runs inside (mark is set);
// otherwise starts this program again under unshare and does not return,
// but for a failure to do so (then exit code 2 is the caller's to return).
inline bool enterPrivateNamespaces(const char* mark, int argc, char** argv)
{
    if (std::getenv(mark)) {
        // An X server picks its display number by the lock files in the
        // shared /tmp, whose process ids mean nothing in another process
        // namespace: runs side by side may take the same number. Their
        // sockets and compiled keymaps, named by that number, stay apart.
        mountPrivateDir("/tmp/.X11-unix");
        mountPrivateDir("/var/lib/xkb");
        return false;
    }
    ::setenv(mark, "1", 1);
    std::vector<char*> args = {const_cast<char*>("unshare"), const_cast<char*>("--net"),
                               const_cast<char*>("--pid"), const_cast<char*>("--fork"),
                               const_cast<char*>("--mount-proc"), const_cast<char*>("--kill-child"),
                               const_cast<char*>("--")};
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return true;
    self[n] = '\0';
    args.push_back(self);
    for (int i = 1; i < argc; ++i)
        args.push_back(argv[i]);
    args.push_back(nullptr);
    ::execvp("unshare", args.data());
    std::fprintf(stderr, "unshare could not be started: %s\n", std::strerror(errno));
    return true;
}

} // namespace rytest
