#pragma once

#include "RyAudioProcessExport.h"

// Receives the mixed sound: one 10 ms block of 48000 Hz, 2-channel, signed
// 16-bit interleaved PCM (1920 bytes) per call, on the mixer's worker thread.
// The bytes are valid only during the call. The host owns this object.
class RYAUDIOPROCESS_EXPORT RyAudioProcessCallback {
public:
    virtual void onPcmData(const unsigned char* data, int length, int sampleRate,
                           int channels, int bytesPerSample) = 0;

protected:
    ~RyAudioProcessCallback() = default;
};

class RyAudioProcessPrivate;

// Mixes the PCM of up to ten channels into one 48000 Hz stereo stream, one
// 10 ms block every 10 ms. A channel is any sound source named by an integer
// id; its PCM is converted to 48000 Hz stereo signed 16-bit as it arrives.
// Every operation may be called from any thread, except from inside onPcmData.
class RYAUDIOPROCESS_EXPORT RyAudioProcess {
public:
    RyAudioProcess();
    ~RyAudioProcess();
    RyAudioProcess(const RyAudioProcess&) = delete;
    RyAudioProcess& operator=(const RyAudioProcess&) = delete;

    // Set before start; null stops the delivery of mixed blocks.
    void setCallback(RyAudioProcessCallback* callback);
    // Volume in percent (100 leaves the level unchanged) for the channel's
    // following chunks. Creating the channel's stream resets it to 100.
    void setChannelVolume(int channelId, int volume);
    // Creates the channel's stream unless it exists; returns 0.
    int createAudioPcm(int channelId, int sampleRate, int channels, int bytesPerSample,
                       int samplesPerChunk);
    // Removes the channel's stream with its queued sound.
    void closeAudioPcm(int channelId);
    // Adds one chunk of signed 16-bit interleaved PCM to the channel. A first
    // chunk, or one with another rate or channel count, (re)creates the
    // channel's stream. A converted channel must keep one chunk size
    // (samplesPerChunk × channels × 2 bytes); other chunks are dropped.
    void insertPcmData(int channelId, const unsigned char* data, unsigned int length,
                       int sampleRate, int channels, int samplesPerChunk);
    // Starts the 10 ms mixing; a no-op when started.
    void start();
    // Stops mixing and frees every stream; no onPcmData call starts after it
    // returned. This stops the library's scheduler for every mixer in the process.
    void stop();

private:
    RyAudioProcessPrivate* d;
};
