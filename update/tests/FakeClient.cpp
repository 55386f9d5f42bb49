// Stands in for the receiver in the updater's end-to-end tests: notes its
// process id and arguments in client-runs.txt beside itself, then waits
// until it is told to end.
#include <unistd.h>

#include <fstream>
#include <string>

int main(int argc, char** argv)
{
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return 1;
    buf[n] = '\0';
    std::string dir(buf);
    dir = dir.substr(0, dir.rfind('/'));
    {
        std::ofstream out(dir + "/client-runs.txt", std::ios::app);
        out << getpid();
        for (int i = 1; i < argc; ++i)
            out << '|' << argv[i];
        out << '\n';
    }
    for (;;)
        pause();
}
