#include "conf/COwnerLoginFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

// The value of "key=" on its own line of text; false when no line has it.
bool ValueOf(const std::string& text, const std::string& key, std::string& out)
{
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.compare(0, key.size() + 1, key + "=") == 0) {
            out = line.substr(key.size() + 1);
            return true;
        }
        start = end + 1;
    }
    return false;
}

}  // namespace

bool COwnerLoginFile::Usable(const std::string& value)
{
    if (value.empty())
        return false;
    for (unsigned char c : value)
        if (c < 0x20 || c == 0x7f)
            return false;
    return true;
}

std::string COwnerLoginFile::Text(const std::string& userId, const std::string& secret)
{
    return "UserId=" + userId + "\nSecret=" + secret + "\n";
}

COwnerLoginFile::Result COwnerLoginFile::Load(const std::string& path, std::string& userId, std::string& secret)
{
    // Non-blocking, so that a pipe put at the path cannot hold the open up.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return errno == ENOENT ? Result::Missing : (errno == ELOOP ? Result::NotPrivate : Result::Unreadable);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return Result::Unreadable;
    }
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        ::close(fd);
        return Result::NotPrivate;
    }
    std::string text;
    char buf[1024];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ::close(fd);
            return Result::Unreadable;
        }
        if (n == 0)
            break;
        text.append(buf, size_t(n));
        if (text.size() > kMaxBytes) {
            ::close(fd);
            return Result::Malformed;
        }
    }
    ::close(fd);
    std::string id, key;
    if (!ValueOf(text, "UserId", id) || !ValueOf(text, "Secret", key) || !Usable(id) || !Usable(key))
        return Result::Malformed;
    userId = id;
    secret = key;
    return Result::Loaded;
}
