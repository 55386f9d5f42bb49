#pragma once
// The HTTP library's view of one connection that our front has accepted:
// the bytes the front already read (the request head, perhaps more) come
// first, then the socket. Every wait for the socket is bounded by the
// read or write timeout, and the request as a whole by its pace (see
// CTransferPace): a request that falls behind it sees its socket fail.
// What was read beyond one request stays for the next one (takeUnread).
#include <httplib.h>

#include <string>

#include "CTransferPace.h"

class CSocketStream : public httplib::Stream {
public:
    struct Peer {
        std::string remoteIp;
        int remotePort = -1;
        std::string localIp;
        int localPort = -1;
    };

    // The pace starts now; the bytes of pending (read with the head) do
    // not count toward it.
    CSocketStream(int fd, std::string pending, Peer peer, int readTimeoutMs, int writeTimeoutMs,
                  CTransferPace::Limits pace = CTransferPace::Limits{0, 0, 0});

    bool is_readable() const override;
    bool is_writable() const override;
    ssize_t read(char* ptr, size_t size) override;
    ssize_t write(const char* ptr, size_t size) override;
    void get_remote_ip_and_port(std::string& ip, int& port) const override;
    void get_local_ip_and_port(std::string& ip, int& port) const override;
    socket_t socket() const override { return m_fd; }

    // The bytes read from the socket but not yet taken by the library.
    std::string takeUnread();

private:
    bool waitFor(short events, int timeoutMs) const;
    void moved(ssize_t n);

    int m_fd;
    std::string m_pending;
    std::size_t m_offset = 0;
    Peer m_peer;
    int m_readTimeoutMs;
    int m_writeTimeoutMs;
    CTransferPace m_pace;
};
