#pragma once

// Marks what the libraries built on Frame (the client library above all)
// export from their shared object; everything else stays hidden.
#ifndef FRAME_EXPORT
#define FRAME_EXPORT __attribute__((visibility("default")))
#endif
