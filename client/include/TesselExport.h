#pragma once

// What the client library exports from libTessel.so; everything else in it
// stays hidden.
#ifndef TESSEL_EXPORT
#define TESSEL_EXPORT __attribute__((visibility("default")))
#endif
