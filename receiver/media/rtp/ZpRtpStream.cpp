#include "ZpRtpStream.h"
#include "RtpRtcpLib.h"
#include "RyTransportDefault.h"

#include <sys/eventfd.h>
#include <sys/select.h>
#include <unistd.h>

#include <chrono>

ZpRtpStream::ZpRtpStream() = default;

ZpRtpStream::~ZpRtpStream()
{
    stop();
}

int ZpRtpStream::start(RyRtpFrameCb* frameCb, uint32_t ssrc, uint8_t payloadType, int localRtpPort,
                       int localRtcpPort, const std::string& remoteIp, int remoteRtpPort, int remoteRtcpPort)
{
    stop();
    m_frameCb.store(frameCb);

    m_sender.reset(createSender());
    m_receiver.reset(createReceiver());
    if (!m_sender || !m_receiver) {
        stop();
        return -1;
    }
    m_sender->setPayloadType(payloadType);
    m_sender->setSsrc(ssrc);
    m_receiver->setPayloadType(payloadType);

    m_rtp = std::make_unique<RyTransportDefault>();
    m_rtp->setLocalIp(m_localIp);
    m_rtcp = std::make_unique<RyTransportDefault>();
    m_rtcp->setLocalIp(m_localIp);
    RyRtpRtcp* rtcpReceiver = rtcpToSenderOnly() ? m_sender.get() : m_receiver.get();
    if (m_rtp->open(m_sender.get(), m_receiver.get(), localRtpPort, remoteIp, remoteRtpPort, true) != 0
        || m_rtcp->open(m_sender.get(), rtcpReceiver, localRtcpPort, remoteIp, remoteRtcpPort, false) != 0) {
        stop();
        return -1;
    }

    m_sender->registerTransport(m_rtp.get(), m_rtcp.get(), this);
    m_receiver->registerTransport(m_rtp.get(), m_rtcp.get(), this);

    m_wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    m_running.store(true);
    m_thread = std::thread([this] { waitLoop(); });
    return 0;
}

int ZpRtpStream::send(const unsigned char* data, int length)
{
    if (!m_sender)
        return -1;
    const int64_t nowMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count();
    m_sender->sendFrame(data, length, nowMs);
    return 0;
}

int ZpRtpStream::stop()
{
    m_running.store(false);
    if (m_wake >= 0) {
        const uint64_t one = 1;
        (void)!::write(m_wake, &one, sizeof one); // ends the wait at once
    }
    if (m_thread.joinable())
        m_thread.join();
    if (m_wake >= 0) {
        ::close(m_wake);
        m_wake = -1;
    }
    if (m_receiver) {
        m_receiver->stop();
        m_receiver.reset();
    }
    if (m_sender) {
        m_sender->stop();
        m_sender.reset();
    }
    if (m_rtp) {
        m_rtp->close();
        m_rtp.reset();
    }
    if (m_rtcp) {
        m_rtcp->close();
        m_rtcp.reset();
    }
    return 0;
}

int ZpRtpStream::onFrame(const unsigned char* data, int length, int timestamp, int keyFrame, int packets)
{
    if (!m_ssrcLatched) {
        // The first frame names the peer's sender: its reports go to our receiver.
        if (m_rtp && m_rtcp)
            m_rtcp->setRemoteSsrc(m_rtp->lastSsrc());
        m_ssrcLatched = true;
    }
    if (RyRtpFrameCb* cb = m_frameCb.load())
        cb->onFrame(data, length, timestamp, keyFrame, packets);
    return 0;
}

void ZpRtpStream::waitLoop()
{
    // stop() wakes the wait through its event, so an idle stream need not
    // wake up every few milliseconds to look at the running flag; without
    // the event it looks every 10 ms.
    const long idleWaitUs = m_wake >= 0 ? kIdleWaitMs * 1000L : 10000L;
    while (m_running.load()) {
        const int rtpFd = m_rtp ? m_rtp->socketHandle() : -1;
        const int rtcpFd = m_rtcp ? m_rtcp->socketHandle() : -1;
        fd_set readable;
        FD_ZERO(&readable);
        int maxFd = -1;
        for (const int fd : {rtpFd, rtcpFd, m_wake.load()}) {
            if (fd < 0)
                continue;
            FD_SET(fd, &readable);
            if (fd > maxFd)
                maxFd = fd;
        }
        timeval timeout{idleWaitUs / 1000000L, idleWaitUs % 1000000L};
        const int n = ::select(maxFd + 1, maxFd >= 0 ? &readable : nullptr, nullptr, nullptr, &timeout);
        if (n <= 0)
            continue; // timeout or error; without sockets this is a plain sleep
        if (rtcpFd >= 0 && FD_ISSET(rtcpFd, &readable))
            m_rtcp->readAll();
        if (rtpFd >= 0 && FD_ISSET(rtpFd, &readable))
            m_rtp->readAll();
    }
}
