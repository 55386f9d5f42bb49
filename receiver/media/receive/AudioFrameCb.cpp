#include "AudioFrameCb.h"
#include "Visorra.h"

int AudioFrameCb::onFrame(const unsigned char* data, int length, int, int, int)
{
    m_owner->decodeAudio(data, length);
    return 0;
}
