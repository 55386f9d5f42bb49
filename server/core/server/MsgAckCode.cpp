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
    case MsgAck_IdOfOther:
        return "Message Id Of Another Sender!";
    case MsgAck_NotStorable:
        return "Message Content Cannot Be Saved!";
    case MsgAck_NotPublished:
        return "Message Not Delivered Through Redis!";
    case MsgAck_QueueFull:
        return "Message Queue Full!";
    case MsgAck_RecipientBusy:
        return "Recipient Backlog Full!";
    default:
        return "UnKnown";
    }
}
