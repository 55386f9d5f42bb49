#pragma once
// The bytes a non-blocking stream socket did not take at once, kept in
// order until the socket can take them. Not locked: the connection that
// owns it serialises the calls.
#include <cstddef>
#include <string>

#include "net/NetSocketApi.h"

class COutBuffer {
public:
    // Writes as much of data as the socket takes now and adds the count to
    // sent; false on a socket error (a full socket is not one).
    static bool SendSome(NetSocket fd, const char* data, size_t len, size_t& sent);

    size_t Pending() const { return m_data.size() - m_off; }
    // Keeps len bytes after those already waiting.
    void Append(const char* data, size_t len);
    // Sends what waits, as far as the socket takes it; false on a socket
    // error. Emptied, the buffer lets its memory go.
    bool Flush(NetSocket fd);
    void Clear();

private:
    std::string m_data;
    size_t m_off = 0;
};
