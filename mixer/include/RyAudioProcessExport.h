#pragma once

#if defined(_WIN32)
#  if defined(RYAUDIOPROCESS_BUILDING)
#    define RYAUDIOPROCESS_EXPORT __declspec(dllexport)
#  else
#    define RYAUDIOPROCESS_EXPORT __declspec(dllimport)
#  endif
#else
#  define RYAUDIOPROCESS_EXPORT __attribute__((visibility("default")))
#endif
