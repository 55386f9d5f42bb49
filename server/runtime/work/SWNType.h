#pragma once
// Work-node types of the server core's work engine and their names. The
// server core owns these; the log module reads them from log records.
#include <cstdint>
#include <string>

enum SWNType : uint32_t {
    SWNType_None = 0,
    SWNType_Net_GData = 1,
    SWNType_Net_UData = 2,
    SWNType_Net_BData = 3,
    SWNType_Net_Disconn = 4,
    SWNType_Group_UserIn = 5,
    SWNType_Group_UserOut = 6,
    SWNType_Group_UConnIn = 7,
    SWNType_Group_UConnOut = 8,
};

// Fills text with the name of type and returns 0; "UnKnown" and -1 for a
// value without a name. Reads constant texts only.
int SWNTypeName(uint32_t type, std::string& text);
