#include "util/PathUtil.h"

#include <cerrno>
#include <climits>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const size_t kFullPathBuf = 1024;

std::string Trim(const std::string& s, const char* set)
{
    const size_t b = s.find_first_not_of(set);
    if (b == std::string::npos)
        return std::string();
    const size_t e = s.find_last_not_of(set);
    return s.substr(b, e - b + 1);
}

bool IsDir(const std::string& p)
{
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

bool GetFullPath(std::string& out, std::string path)
{
    std::string joined;
    if (path.empty() || path[0] != '/') {
        char cwd[PATH_MAX];
        if (!::getcwd(cwd, sizeof(cwd)))
            return false;
        joined = cwd;
        joined += '/';
    }
    joined += path;

    // Resolve the components lexically, as a full-path function does.
    std::vector<std::string> parts;
    size_t i = 0;
    while (i <= joined.size()) {
        size_t j = joined.find('/', i);
        if (j == std::string::npos)
            j = joined.size();
        const std::string comp = joined.substr(i, j - i);
        if (comp == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!comp.empty() && comp != ".") {
            parts.push_back(comp);
        }
        i = j + 1;
    }
    std::string result;
    for (const std::string& p : parts)
        result += "/" + p;
    if (result.empty())
        result = "/";
    // Keep a trailing separator the caller gave (a folder name).
    const char last = path.empty() ? '\0' : path.back();
    if ((last == '/') && result.size() > 1)
        result += '/';
    if (result.size() >= kFullPathBuf)
        return false;
    out = result;
    return true;
}

bool CreateDirs(std::string path, mode_t mode)
{
    path = Trim(path, "\t \r\n");
    std::string full;
    if (!GetFullPath(full, path))
        return false;
    if (full == "/" || IsDir(full))
        return true;

    std::vector<std::string> todo;
    std::string work = Trim(full, "\t \r\n/\\");
    // work has no leading '/' any more; keep absolute form for the system.
    for (;;) {
        todo.insert(todo.begin(), "/" + work);
        const size_t cut = work.find_last_of('/');
        if (cut == std::string::npos) {
            // Only the root is left above.
            break;
        }
        const std::string parent = "/" + work.substr(0, cut);
        if (IsDir(parent))
            break;
        work = Trim(work.substr(0, cut), "\t \r\n/\\");
        if (work.empty())
            break;
    }
    for (const std::string& dir : todo) {
        if (::mkdir(dir.c_str(), mode) != 0) {
            // Another process may have made it meanwhile; that is success.
            if (errno == EEXIST && IsDir(dir))
                continue;
            return false;
        }
    }
    return true;
}

int RaiseFileLimit()
{
    struct rlimit rl;
    if (::getrlimit(RLIMIT_NOFILE, &rl) != 0)
        return -1;
    if (rl.rlim_cur == rl.rlim_max)
        return 0;
    rl.rlim_cur = rl.rlim_max;
    return ::setrlimit(RLIMIT_NOFILE, &rl) == 0 ? 0 : -1;
}
