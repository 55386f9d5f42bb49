#include "H264RtpSender.h"
#include "H264Nal.h"

H264RtpSender::H264RtpSender()
    : RtpSenderBase(90000)
{
}

int H264RtpSender::sendFrame(const unsigned char* data, int length, int64_t timestampMs)
{
    if (!data || length <= 0)
        return -1;
    const std::vector<h264::NalView> nals = h264::splitAnnexB(data, size_t(length));
    if (nals.empty())
        return -1;

    Datagrams packets;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stopped)
            return -1;
        const uint32_t ts = rtpTimestampAt(timestampMs * 1000);
        const size_t maxPayload = size_t(kMaxPayloadSize);

        std::vector<h264::NalView> pending; // NAL units waiting to go out together
        size_t pendingSize = 1;              // STAP-A header byte
        auto flushPending = [&](bool lastOfUnit) {
            if (pending.empty())
                return;
            if (pending.size() == 1) {
                addPacket(packets, lastOfUnit, ts, pending[0].data, pending[0].size, nullptr, 0);
            } else {
                std::vector<uint8_t> stap;
                stap.reserve(pendingSize);
                uint8_t f = 0, nri = 0;
                for (const auto& n : pending) {
                    f |= n.data[0] & 0x80;
                    if ((n.data[0] & 0x60) > nri)
                        nri = n.data[0] & 0x60;
                }
                stap.push_back(uint8_t(f | nri | h264::StapA));
                for (const auto& n : pending) {
                    stap.push_back(uint8_t(n.size >> 8));
                    stap.push_back(uint8_t(n.size));
                    stap.insert(stap.end(), n.data, n.data + n.size);
                }
                addPacket(packets, lastOfUnit, ts, stap.data(), stap.size(), nullptr, 0);
            }
            pending.clear();
            pendingSize = 1;
        };

        for (size_t i = 0; i < nals.size(); ++i) {
            const h264::NalView& nal = nals[i];
            const bool last = i + 1 == nals.size();
            if (nal.size > maxPayload) {
                flushPending(false);
                const uint8_t indicator = uint8_t((nal.data[0] & 0xe0) | h264::FuA);
                const uint8_t type = uint8_t(nal.data[0] & 0x1f);
                const uint8_t* p = nal.data + 1;
                size_t left = nal.size - 1;
                bool first = true;
                while (left > 0) {
                    const size_t chunk = left > maxPayload - 2 ? maxPayload - 2 : left;
                    const bool end = chunk == left;
                    const uint8_t head[2] = {indicator,
                                             uint8_t((first ? 0x80 : 0) | (end ? 0x40 : 0) | type)};
                    addPacket(packets, last && end, ts, head, 2, p, chunk);
                    p += chunk;
                    left -= chunk;
                    first = false;
                }
                continue;
            }
            if (!pending.empty() && pendingSize + 2 + nal.size > maxPayload)
                flushPending(false);
            pending.push_back(nal);
            pendingSize += 2 + nal.size;
            if (last)
                flushPending(true);
        }
    }
    return sendFrameDatagrams(packets);
}
