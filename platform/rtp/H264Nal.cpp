#include "H264Nal.h"

namespace h264 {

namespace {
// Position of the next 00 00 01 at or after from, or size.
size_t findStartCode(const uint8_t* d, size_t size, size_t from)
{
    for (size_t i = from; i + 2 < size; ++i) {
        if (d[i + 2] > 1) {
            i += 2; // neither d[i+1] nor d[i+2] can start a code here
            continue;
        }
        if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1)
            return i;
    }
    return size;
}
} // namespace

std::vector<NalView> splitAnnexB(const uint8_t* data, size_t size)
{
    std::vector<NalView> nals;
    if (!data || size == 0)
        return nals;
    size_t code = findStartCode(data, size, 0);
    if (code == size) {
        nals.push_back({data, size});
        return nals;
    }
    while (code < size) {
        const size_t begin = code + 3;
        size_t next = findStartCode(data, size, begin);
        size_t end = next;
        while (end > begin && data[end - 1] == 0)
            --end; // trailing zero bytes and the leading zero of a 4-byte code
        if (end > begin)
            nals.push_back({data + begin, end - begin});
        code = next;
    }
    return nals;
}

void appendAnnexB(std::vector<uint8_t>& out, const uint8_t* nal, size_t size)
{
    static const uint8_t kStartCode[4] = {0, 0, 0, 1};
    out.insert(out.end(), kStartCode, kStartCode + 4);
    out.insert(out.end(), nal, nal + size);
}

} // namespace h264
