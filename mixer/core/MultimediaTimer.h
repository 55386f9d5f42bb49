#pragma once

#include <cstdint>

class WakeEvent;

// A periodic timer that pulses a wake-up event, as the system's multimedia
// timer does for the task scheduler.
class MultimediaTimer {
public:
    virtual ~MultimediaTimer() = default;
    // Starts pulsing event every periodMs. 0 on success, -1 on failure.
    virtual int arm(uint32_t periodMs, WakeEvent* event) = 0;
    // Stops the pulses; no pulse arrives once kill returned. Harmless when not armed.
    virtual void kill() = 0;
    virtual bool isArmed() const = 0;
};
