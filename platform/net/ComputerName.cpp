#include "ComputerName.h"

#include <unistd.h>

namespace platform {

int computerName(std::string& name, std::string& error)
{
    char buf[256] = {};
    if (gethostname(buf, sizeof(buf) - 1) != 0) {
        error = "GetComputerName() failed.";
        return -1;
    }
    name.assign(buf);
    // Only the host part, as a short computer name.
    const auto dot = name.find('.');
    if (dot != std::string::npos)
        name.erase(dot);
    if (name.size() > 15)
        name.resize(15);
    return 0;
}

}
