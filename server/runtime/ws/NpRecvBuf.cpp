#include "ws/NpRecvBuf.h"

#include <algorithm>
#include <cstring>
#include <new>

bool NpRecvBufResize(CZDataBuf& buf, int capacity)
{
    const int length = std::max(buf.Length, 0);
    if (capacity < length || capacity < 1)
        return false;
    uint8_t* block = new (std::nothrow) uint8_t[static_cast<size_t>(capacity)];
    if (!block)
        return false;
    if (length > 0 && buf.Data)
        std::memcpy(block, buf.Data, static_cast<size_t>(length));
    buf.Free();
    buf.Attach(block, capacity, length, true);
    return true;
}

int NpRecvBufReserve(CZDataBuf& buf, int maxCapacity)
{
    int room = buf.Data ? buf.Capacity - buf.Length : 0;
    if (room > 0 || buf.Capacity >= maxCapacity)
        return std::max(room, 0);
    const int grown = std::min(maxCapacity, std::max(kNpRecvBufIdle, buf.Capacity * 2));
    if (!NpRecvBufResize(buf, grown))
        return 0;
    return buf.Capacity - buf.Length;
}

void NpRecvBufShrink(CZDataBuf& buf)
{
    if (buf.Capacity > kNpRecvBufIdle && buf.Length <= kNpRecvBufIdle)
        NpRecvBufResize(buf, kNpRecvBufIdle);
}
