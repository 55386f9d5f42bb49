#pragma once
#include "RyRtpFrameCb.h"

class Visorra;

// Receives the Opus frames of a receiving object's audio stream.
class AudioFrameCb : public RyRtpFrameCb {
public:
    explicit AudioFrameCb(Visorra* owner)
        : m_owner(owner)
    {
    }
    int onFrame(const unsigned char* data, int length, int timestamp, int keyFrame, int packets) override;

private:
    Visorra* m_owner;
};
