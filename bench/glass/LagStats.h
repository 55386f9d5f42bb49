#pragma once
#include "Percentiles.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// One delivered picture as the receiving side saw it.
struct DeliveredPicture {
    uint64_t deliveredUs = 0; // CLOCK_MONOTONIC when the picture was handed over
    bool readable = false;    // the counter was found and its CRC held
    uint16_t sequence = 0;
    uint32_t drawnUs = 0; // the counter's drawing moment, modulo 2^32
};

// What a run of delivered pictures says about the latency of the cast.
struct LagReport {
    size_t pictures = 0;   // handed over in the window
    size_t unreadable = 0; // without a readable counter
    size_t repeats = 0;    // showing the same counter as the picture before
    double fps = 0;
    // Counter lag: the moment of handing over less the moment of drawing the
    // counter that the picture shows. The screen state at capture, through
    // encode, send, receive, decode and hand-over.
    Percentiles counterLagMs;
    // The same against the drawing of the next counter value: the picture
    // was grabbed before that one reached the screen, so the true lag lies
    // between this and counterLagMs. Empty without the drawing times.
    Percentiles counterLagLowMs;
    // A change at a random moment to the first picture that shows it:
    // the counter lag plus the wait for the next capture.
    Percentiles changeLagMs;
};

// pictures in the order they were handed over; only those handed over in
// [fromUs, toUs) count. drawTimes: when each counter value was drawn, in
// order (may be empty). stepUs: sampling step of the change lag.
LagReport analyseLag(const std::vector<DeliveredPicture>& pictures, uint64_t fromUs, uint64_t toUs,
                     const std::vector<uint64_t>& drawTimes = {}, uint64_t stepUs = 250);
