#pragma once
// Tests that need an outside program (Xvfb, ffmpeg, pulseaudio, the built
// Signalling...) fail when it is missing: the test command installs every
// one of them, so a missing program is a broken set-up, not a reason to pass.
// A run by hand may set VISORRA_ALLOW_SKIP=1 to skip such tests instead.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

inline bool visorraAllowSkip()
{
    const char* v = std::getenv("VISORRA_ALLOW_SKIP");
    return v && *v && std::strcmp(v, "0") != 0;
}

// Use at the top of a test body or SetUp: returns from it when the program
// is missing, as a failure (or a skip when VISORRA_ALLOW_SKIP is set).
#define VISORRA_REQUIRE_TOOL(available, what)                                                   \
    if (available) {                                                                            \
    } else if (visorraAllowSkip())                                                              \
        GTEST_SKIP() << what << " missing";                                                     \
    else                                                                                        \
        FAIL() << what << " missing (the test command installs it; VISORRA_ALLOW_SKIP=1 skips)"
