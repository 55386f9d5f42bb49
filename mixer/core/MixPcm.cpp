#include "MixPcm.h"

void mixPcm(const int16_t* const* inputs, int count, int n, int16_t* destination)
{
    double gain = 1.0;
    for (int i = 0; i < n; ++i) {
        int32_t sum = 0;
        for (int k = 0; k < count; ++k)
            sum += inputs[k][i];
        int32_t h = static_cast<int32_t>(sum * gain);
        if (h > 32767) {
            gain = 32767.0 / h;
            h = 32767;
        } else if (h < -32768) {
            gain = -32768.0 / h;
            h = -32768;
        }
        if (gain < 1.0)
            gain += (1.0 - gain) * 0.03125;
        destination[i] = static_cast<int16_t>(h);
    }
}
