#pragma once
#include <QStringList>

// The sound output devices of this machine, by name (the wave-out devices
// a Windows receiver would list).
QStringList ryWaveOutDeviceNames();
// Whether a default sound output device exists.
bool ryHasDefaultWaveOut();
