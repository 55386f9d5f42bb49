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
    // Sent, but not saved: the store refused or failed.
    MsgAck_SaveFailed = 33,
    // Sent, but not saved: the message id is stored already for another
    // sender.
    MsgAck_IdOfOther = 34,
    // Sent, but not saved: its content cannot be stored as it is.
    MsgAck_NotStorable = 35,
    // Redis stayed unreachable (or, right after a reconnection, nobody
    // listened) for as long as a message may wait: it reached only the
    // recipients on this server.
    MsgAck_NotPublished = 36,
    // Too many messages wait for Redis: it reached only the recipients on
    // this server.
    MsgAck_QueueFull = 37,
    // Not relayed: too much waits for the recipient already. The sender
    // may send it again later.
    MsgAck_RecipientBusy = 38,
};

const char* MsgAckText(uint32_t code);
