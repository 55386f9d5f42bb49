#include "RyWaveOut.h"

#include <QAudioDeviceInfo>

QStringList ryWaveOutDeviceNames()
{
    QStringList names;
    const auto devices = QAudioDeviceInfo::availableDevices(QAudio::AudioOutput);
    for (const QAudioDeviceInfo& d : devices)
        names << d.deviceName();
    return names;
}

bool ryHasDefaultWaveOut()
{
    return !QAudioDeviceInfo::defaultOutputDevice().isNull();
}
