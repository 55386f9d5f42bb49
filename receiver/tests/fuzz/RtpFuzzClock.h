#pragma once
// What the two RTP fuzz targets share: the input as a run of datagrams,
// each after a pause the input chooses (so that a source can fall silent
// and another be followed), on a clock of the target's own, and the
// receiver under test set up on that clock as a cast's port sets it.
#include <cstdint>
#include <string>

#include "FuzzApp.h"
#include "RyRtpFrameCb.h"

namespace rtpfuzz {

// Each record of the input is one datagram; its selector byte times 4 ms is
// the pause before it (up to a second).
constexpr int64_t kPauseUnitUs = 4000;

template <class Feed>
void eachDatagram(const uint8_t* data, size_t size, int64_t& nowUs, Feed feed)
{
    fuzzapp::Records records(data, size);
    uint8_t pause = 0;
    std::string datagram;
    while (records.next(pause, datagram)) {
        nowUs += int64_t(pause) * kPauseUnitUs;
        feed(reinterpret_cast<const unsigned char*>(datagram.data()), int(datagram.size()));
    }
}

// A receiver of a cast's port with sink behind it, on the clock the input
// drives (which outlives it).
template <class Receiver>
struct FedReceiver {
    FedReceiver(uint8_t payloadType, RyRtpFrameCb* sink)
    {
        receiver.setSteadyClock([this] { return nowUs; });
        receiver.setPayloadType(payloadType);
        receiver.registerTransport(nullptr, nullptr, sink);
    }

    // Hands it every datagram of the input, each after its pause.
    void feed(const uint8_t* data, size_t size)
    {
        eachDatagram(data, size, nowUs, [&](const unsigned char* d, int n) { receiver.incomingPacket(d, n); });
    }

    int64_t nowUs = 0;
    Receiver receiver;
};

}  // namespace rtpfuzz
