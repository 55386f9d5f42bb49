#pragma once

#include "ZpPcmResample.h"

// The receiver names the resampler AudioResample; it is the same class.
using AudioResample = ZpPcmResample;
