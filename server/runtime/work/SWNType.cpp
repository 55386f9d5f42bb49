#include "work/SWNType.h"

int SWNTypeName(uint32_t type, std::string& text)
{
    static const char* const kNames[] = {
        "None", "Net_GData", "Net_UData", "Net_BData", "Net_Disconn",
        "Group_UserIn", "Group_UserOut", "Group_UConnIn", "Group_UConnOut",
    };
    if (type < sizeof(kNames) / sizeof(kNames[0])) {
        text = kNames[type];
        return 0;
    }
    text = "UnKnown";
    return -1;
}
