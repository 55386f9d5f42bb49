#include "wslib/WsMsg.h"

#include <cstdlib>
#include <new>

WsMsg* WsMsgNew(int size)
{
    if (size < 0)
        return nullptr;
    WsMsg* msg = new (std::nothrow) WsMsg;
    if (!msg)
        return nullptr;
    msg->Payload = static_cast<unsigned char*>(std::calloc(static_cast<size_t>(size) + 1, 1));
    if (!msg->Payload) {
        delete msg;
        return nullptr;
    }
    return msg;
}

void WsMsgRef(WsMsg* msg)
{
    if (msg)
        msg->RefCount.fetch_add(1);
}

void WsMsgUnref(WsMsg* msg)
{
    if (!msg)
        return;
    if (msg->RefCount.fetch_sub(1) == 1) {
        std::free(msg->Payload);
        delete msg;
    }
}
