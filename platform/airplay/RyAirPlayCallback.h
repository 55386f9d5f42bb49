#pragma once
// What the AirPlay engine reports to its host, on the engine's own threads.
// The slot order is part of the engine's interface.

class RyH264DecodeFrameInterface {
public:
    virtual ~RyH264DecodeFrameInterface() = default;
};

class RyAacDecodeFrameInterface {
public:
    virtual ~RyAacDecodeFrameInterface() = default;
};

class RyAirPlayCallback {
public:
    virtual ~RyAirPlayCallback() = default;
    virtual void onStartRender(int id) { (void)id; }
    virtual void onStopRender(int id) { (void)id; }
    virtual void incomingConnect(int id, const char* ip) { (void)id, (void)ip; }
    virtual void disconnect(int id) { (void)id; }
    // One I420 picture: width x height bytes of y, a quarter of that of u and of v.
    virtual void onVideoFrame(int id, const unsigned char* y, const unsigned char* u, const unsigned char* v,
                              int width, int height)
    {
        (void)id, (void)y, (void)u, (void)v, (void)width, (void)height;
    }
    // Decoder factories: the engine decodes with its own decoders when these
    // give none.
    virtual RyH264DecodeFrameInterface* createH264Decode(int id) { (void)id; return nullptr; }
    virtual void destoryH264Decode(RyH264DecodeFrameInterface* decoder) { delete decoder; }
    virtual void onPcmData(int id, const unsigned char* data, int length, int channels, int sampleRate, int samples)
    {
        (void)id, (void)data, (void)length, (void)channels, (void)sampleRate, (void)samples;
    }
    virtual RyAacDecodeFrameInterface* createAacDecode(int id) { (void)id; return nullptr; }
    virtual void destoryAacDecode(RyAacDecodeFrameInterface* decoder) { delete decoder; }
    virtual void onLog(int level, const char* text) { (void)level, (void)text; }
    virtual void audioSetVolume(int id, int volume) { (void)id, (void)volume; }
};
