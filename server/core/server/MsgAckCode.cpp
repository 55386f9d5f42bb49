#include "server/MsgAckCode.h"

const char* MsgAckText(uint32_t code)
{
    switch (code) {
    case MsgAck_Sent:
        return "";
    case MsgAck_FlowDropped:
        return "Message Dropped By Flow Control!";
    case MsgAck_NotInGroup:
        return "Sender Not In Group!";
    case MsgAck_SaveFailed:
        return "Message Save Failed!";
    default:
        return "UnKnown";
    }
}
