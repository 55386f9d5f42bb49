// One received WebSocket frame, or a piece of one, as the library hands it out.
#pragma once

#include <atomic>
#include <cstdint>

struct WsMsg {
    int Fin = 0;                  // FIN bit of the frame (0 or 1)
    uint16_t Opcode = 0;
    int Masked = 0;
    unsigned char* Payload = nullptr;  // owned, NUL-terminated
    int PayloadSize = 0;          // bytes held in Payload
    std::atomic<int> RefCount{1};
    unsigned char MaskKey[4] = {0, 0, 0, 0};
    int Remaining = 0;            // bytes of the frame still to come after this piece
    int Fragment = 0;             // piece of a frame, or part of a fragmented message
    int MaskOffset = 0;           // payload bytes of this frame unmasked before this piece
};

// New message with room for `size` payload bytes (plus the terminating NUL);
// reference count 1. Null when the allocation fails or size is negative.
WsMsg* WsMsgNew(int size);
void WsMsgRef(WsMsg* msg);
// Drops one reference; frees the message with the last one.
void WsMsgUnref(WsMsg* msg);
