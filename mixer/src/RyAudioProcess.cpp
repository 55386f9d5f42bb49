#include "RyAudioProcess.h"

#include "CTimeTaskScheduler.h"
#include "RyAudioProcessPrivate.h"

#include <new>

// No exception leaves the library: a thread or lock failure inside an
// operation ends that operation.

RyAudioProcess::RyAudioProcess()
    : d(new (std::nothrow) RyAudioProcessPrivate(CTimeTaskScheduler::instance()))
{
}

RyAudioProcess::~RyAudioProcess()
{
    try {
        delete d;
    } catch (...) {
    }
}

void RyAudioProcess::setCallback(RyAudioProcessCallback* callback)
{
    if (d != nullptr)
        d->setCallback(callback);
}

void RyAudioProcess::setChannelVolume(int channelId, int volume)
{
    try {
        if (d != nullptr)
            d->setChannelVolume(channelId, volume);
    } catch (...) {
    }
}

int RyAudioProcess::createAudioPcm(int channelId, int sampleRate, int channels,
                                   int bytesPerSample, int samplesPerChunk)
{
    try {
        if (d != nullptr)
            return d->createAudioPcm(channelId, sampleRate, channels, bytesPerSample,
                                     samplesPerChunk);
    } catch (...) {
    }
    return -1;
}

void RyAudioProcess::closeAudioPcm(int channelId)
{
    try {
        if (d != nullptr)
            d->closeAudioPcm(channelId);
    } catch (...) {
    }
}

void RyAudioProcess::insertPcmData(int channelId, const unsigned char* data, unsigned int length,
                                   int sampleRate, int channels, int samplesPerChunk)
{
    try {
        if (d != nullptr)
            d->insertPcmData(channelId, data, length, sampleRate, channels, samplesPerChunk);
    } catch (...) {
    }
}

void RyAudioProcess::start()
{
    try {
        if (d != nullptr)
            d->start();
    } catch (...) {
    }
}

void RyAudioProcess::stop()
{
    try {
        if (d != nullptr)
            d->stop();
    } catch (...) {
    }
}
