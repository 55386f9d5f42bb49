// libFuzzer target over KCP segment input: a session is fed datagrams cut
// from the input, driven by a clock the input moves, and drained after each
// datagram, as the server's KCP connections do.
//
// Input: a sequence of records {u8 kind, u16 length, bytes}. Kind bit 0:
// the datagram is sent under the session's own conv (the leading four
// bytes are replaced), bits 1-3: clock step in units of 10 ms. A record with
// length 0 sends a packet of the session's own instead.
//
// Checked besides "no crash, no leak, no hang":
//  - PeekSize and Recv agree on the size of every message taken out;
//  - the session never hands out more bytes than it was fed;
//  - every datagram the session emits fits its MTU.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kcp/CKcpSession.h"

namespace {

constexpr uint32_t kConv = 10000;

int Output(const char*, int len, kcp::CKcpSession* s, void*)
{
    if (len <= 0 || len > s->Mtu())
        std::abort();
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    kcp::CKcpSession* s = kcp::CKcpSession::Create(kConv, nullptr);
    if (!s)
        return 0;
    s->SetMtu(1400);
    s->SetOutput(&Output);
    s->NoDelay(1, 10, 2, 1);
    s->SetStream(data[0 % (size ? size : 1)] & 1);
    uint32_t now = 0;
    uint64_t fed = 0, taken = 0;
    std::vector<char> buf(1 << 17);
    size_t pos = 0;
    while (pos + 3 <= size) {
        const uint8_t kind = data[pos];
        const size_t len = static_cast<size_t>(data[pos + 1]) | (static_cast<size_t>(data[pos + 2]) << 8);
        pos += 3;
        const size_t n = len < size - pos ? len : size - pos;
        now += 10u * ((kind >> 1) & 7u);
        if (n == 0) {
            static const char kPkt[64] = {1};
            s->Send(kPkt, static_cast<int>(sizeof kPkt));
        } else {
            std::vector<char> dgram(data + pos, data + pos + n);
            if ((kind & 1) && n >= 4)
                std::memcpy(dgram.data(), &kConv, 4);
            s->Input(dgram.data(), static_cast<long>(dgram.size()));
            fed += n;
        }
        pos += n;
        for (int guard = 0; guard < 4096; ++guard) {
            const int peek = s->PeekSize();
            if (peek < 0)
                break;
            if (static_cast<size_t>(peek) > buf.size()) {
                // Too large for our buffer: Recv must refuse it, not overrun.
                if (s->Recv(buf.data(), static_cast<int>(buf.size())) >= 0)
                    std::abort();
                break;
            }
            const int got = s->Recv(buf.data(), static_cast<int>(buf.size()));
            if (got != peek)
                std::abort();
            taken += static_cast<uint64_t>(got);
        }
        if (taken > fed)
            std::abort();
        s->Update(now);
        s->Flush();
    }
    kcp::CKcpSession::Release(s);
    return 0;
}
