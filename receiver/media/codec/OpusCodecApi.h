#pragma once
// Thin access to libopus behind opaque handles. libopus names its state
// types OpusEncoder and OpusDecoder, the names of our own wrappers, so only
// OpusCodecApi.cpp sees its header.
namespace opusapi {
void* createEncoder(int sampleRate, int channels, int application, int bitRate);
int encode(void* encoder, const short* pcm, int samplesPerChannel, unsigned char* out, int maxBytes);
void destroyEncoder(void* encoder);

void* createDecoder(int sampleRate, int channels);
int decode(void* decoder, const unsigned char* packet, int length, short* pcm, int maxSamplesPerChannel);
void destroyDecoder(void* decoder);
} // namespace opusapi
