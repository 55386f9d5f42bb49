// Starts or stops the MariaDB server that the store tests of one test run
// share:  SigMariaDbServer start|stop <state file>
#include <cstdio>
#include <cstring>
#include <string>

#include "MariaDbFixture.h"

int main(int argc, char** argv)
{
    if (argc != 3 || (std::strcmp(argv[1], "start") != 0 && std::strcmp(argv[1], "stop") != 0))
    {
        std::fprintf(stderr, "usage: %s start|stop <state file>\n", argv[0]);
        return 2;
    }
    std::string error;
    const bool start = std::strcmp(argv[1], "start") == 0;
    const int rc = start ? MariaDbFixture::StartShared(argv[2], error) : MariaDbFixture::StopShared(argv[2], error);
    if (rc != 0)
    {
        std::fprintf(stderr, "%s failed: %s\n", argv[1], error.c_str());
        return 1;
    }
    std::printf("%s: %s\n", argv[1], argv[2]);
    return 0;
}
