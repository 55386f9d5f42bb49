#pragma once
// Free UDP ports for the benchmarks' casts, away from the range the tests
// use.

// Whether a UDP socket can be bound to that port (any address).
bool udpPortFree(int port);

// A base of count free UDP ports among lowest + 8 * k (k below slots); the
// bases handed out by one run never repeat. -1 when none was found.
int freePortBase(int count, int lowest, int slots);
