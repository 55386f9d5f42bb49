#pragma once
#include "RyRtpRtcp.h"
#include "RyRtpTransport.h"
#include "RyRtpFrameCb.h"

// Entry points of the RTP library. Every Create* returns a new object that
// the caller stops and deletes.
RY_RTP_EXPORT int RtpRtcpInit();
RY_RTP_EXPORT RyRtpRtcp* CreateH264Sender();
RY_RTP_EXPORT RyRtpRtcp* CreateH264Receiver();
RY_RTP_EXPORT RyRtpRtcp* CreateOpusSender();
RY_RTP_EXPORT RyRtpRtcp* CreateOpusReceiver();
