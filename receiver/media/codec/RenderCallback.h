#pragma once

// Receives the pictures of an H264Decoder, synchronously on the decoding
// thread. Planes are tightly packed: Y has width bytes per line, U and V
// width / 2; they are valid only during the call.
class RenderCallback {
public:
    virtual ~RenderCallback() = default;
    virtual int onDecoderOpened() = 0;
    virtual int onDecoderClosed() = 0;
    virtual int onYuvFrame(const unsigned char* y, const unsigned char* u, const unsigned char* v, int width,
                           int height) = 0;
};
