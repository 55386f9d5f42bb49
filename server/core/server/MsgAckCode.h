#pragma once
// Codes of a Message_Ack. 0: the message went out (delivered here or
// published). Anything else names why it did not, or what went wrong
// beside it.
#include <cstdint>

enum EMsgAckCode : uint32_t {
    MsgAck_Sent = 0,
    // A large group over its message rate: dropped by flow control.
    MsgAck_FlowDropped = 31,
    // A group message whose sender is not a member of the group here.
    MsgAck_NotInGroup = 32,
    // Sent, but the store did not take the message for saving.
    MsgAck_SaveFailed = 33,
};

const char* MsgAckText(uint32_t code);
