#pragma once
// Levels and tags of the server's JSON log lines.
#include <cstdint>

enum EDLogLevel : uint32_t {
    DLLV_INFO = 0,
    DLLV_WARN = 1,
    DLLV_ERROR = 2,
    DLLV_DEBUG = 3,
    DLLV_TRACE = 4,
};

enum EDLogTag : uint32_t {
    DLTAG_SYSTEM = 0,
    DLTAG_SERVER = 1,
    DLTAG_CONNECT = 2,
    DLTAG_DISCONNECT = 3,
    DLTAG_RECVPACKET = 4,
    DLTAG_SENDPACKET = 5,
    DLTAG_RECVKALIVE = 6,
    DLTAG_SENDKALIVE = 7,
    DLTAG_PROCSWORK = 8,
    DLTAG_PROCKCPPK = 9,
    DLTAG_MQPUB = 10,
    DLTAG_MQMSG = 11,
    DLTAG_MQSUB = 12,
    DLTAG_MQUNSUB = 13,
};
