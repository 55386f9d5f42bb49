#pragma once
#include "RyRtpFrameCb.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

class RyRtpRtcp;
class RyTransportDefault;

// A pair of one RTP library sender and one receiver that share one RTP and
// one RTCP socket, with the wait thread that feeds received datagrams to
// them. ZpH264Stream and ZpOpusStream differ only in the library objects
// they make and in where RTCP goes.
class ZpRtpStream : public RyRtpFrameCb {
public:
    ~ZpRtpStream() override;
    ZpRtpStream(const ZpRtpStream&) = delete;
    ZpRtpStream& operator=(const ZpRtpStream&) = delete;

    // Creates the library objects, binds both ports and starts the wait
    // thread. Returns 0, or -1 when a port cannot be bound (nothing is left
    // running then). frameCb may be null.
    int start(RyRtpFrameCb* frameCb, uint32_t ssrc, uint8_t payloadType, int localRtpPort, int localRtcpPort,
              const std::string& remoteIp, int remoteRtpPort, int remoteRtcpPort);
    // Sends one frame with the current wall-clock time. -1 without a sender.
    int send(const unsigned char* data, int length);
    // Ends the wait thread and deletes the library objects and transports.
    // Not to be called from a frame callback.
    int stop();

    int onFrame(const unsigned char* data, int length, int timestamp, int keyFrame, int packets) override;

    bool isRunning() const { return m_running.load(); }
    // Address both sockets bind to on the next start; empty for any.
    void setLocalIp(const std::string& ip) { m_localIp = ip; }
    RyTransportDefault* rtpTransport() const { return m_rtp.get(); }
    RyTransportDefault* rtcpTransport() const { return m_rtcp.get(); }

protected:
    ZpRtpStream();
    virtual RyRtpRtcp* createSender() const = 0;
    virtual RyRtpRtcp* createReceiver() const = 0;
    // True when every RTCP datagram goes to the sender object.
    virtual bool rtcpToSenderOnly() const = 0;

    std::string m_localIp;

private:
    void waitLoop();

    // Longest wait of an idle stream's thread; stop() ends it at once.
    static constexpr long kIdleWaitMs = 500;

    std::thread m_thread;
    std::atomic<bool> m_running{false};
    std::atomic<int> m_wake{-1}; // eventfd that stop() writes to
    std::unique_ptr<RyTransportDefault> m_rtp;
    std::unique_ptr<RyTransportDefault> m_rtcp;
    std::unique_ptr<RyRtpRtcp> m_sender;
    std::unique_ptr<RyRtpRtcp> m_receiver;
    std::atomic<RyRtpFrameCb*> m_frameCb{nullptr};
    bool m_ssrcLatched = false;
};
