#include "LagStats.h"

#include <algorithm>

LagReport analyseLag(const std::vector<DeliveredPicture>& pictures, uint64_t fromUs, uint64_t toUs,
                     const std::vector<uint64_t>& drawTimes, uint64_t stepUs)
{
    LagReport r;
    std::vector<double> counter, counterLow, change;
    bool havePrevious = false;
    uint64_t previousShown = 0;
    uint16_t previousSequence = 0;
    for (const DeliveredPicture& p : pictures) {
        const bool inWindow = p.deliveredUs >= fromUs && p.deliveredUs < toUs;
        if (inWindow)
            ++r.pictures;
        if (!p.readable) {
            if (inWindow)
                ++r.unreadable;
            continue;
        }
        // The counter carries the low 32 bits of its moment; the lag is far
        // below 2^32 µs, so the difference modulo 2^32 is the lag.
        const uint32_t lag = uint32_t(p.deliveredUs) - p.drawnUs;
        const uint64_t shown = p.deliveredUs - lag;
        if (inWindow) {
            counter.push_back(double(lag) / 1000.0);
            const auto at = std::lower_bound(drawTimes.begin(), drawTimes.end(), shown);
            if (at != drawTimes.end() && *at == shown && at + 1 != drawTimes.end() && *(at + 1) <= p.deliveredUs)
                counterLow.push_back(double(p.deliveredUs - *(at + 1)) / 1000.0);
            if (havePrevious && p.sequence == previousSequence)
                ++r.repeats;
            // Every change after the previous picture's state and up to this
            // picture's state is first seen now.
            if (havePrevious && shown > previousShown)
                for (uint64_t t = shown; t > previousShown; t -= t - previousShown > stepUs ? stepUs : t - previousShown)
                    change.push_back(double(p.deliveredUs - t) / 1000.0);
        }
        havePrevious = true;
        previousShown = shown;
        previousSequence = p.sequence;
    }
    r.counterLagMs = Percentiles::of(counter);
    r.counterLagLowMs = Percentiles::of(counterLow);
    r.changeLagMs = Percentiles::of(change);
    if (toUs > fromUs)
        r.fps = double(r.pictures) * 1e6 / double(toUs - fromUs);
    return r;
}
