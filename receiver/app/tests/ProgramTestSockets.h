#pragma once
// The sockets of the test's own network namespace as the kernel lists
// them: whether a UDP port is bound and how much waits unread on it, and
// how many connections wait on a TCP listener to be taken. The receiver
// and the programs a test starts run in that namespace, so these tell when
// one of them listens, or has read everything that was sent to it.
#include <QFile>
#include <QList>
#include <QByteArray>

namespace apptest {

struct SocketQueue {
    bool found = false;  // a socket of that port (in that state) is listed
    long unread = 0;     // bytes (UDP) or connections (TCP listener) waiting, summed over them
};

namespace detail {

// Sums the receive queues of the lines of a /proc/net table whose local
// port is port and, for a state of 0 or more, whose state is that state.
inline SocketQueue socketQueue(const char* table, int port, int state)
{
    SocketQueue q;
    QFile f(QString::fromLatin1(table));
    if (!f.open(QIODevice::ReadOnly))
        return q;
    const QList<QByteArray> lines = f.readAll().split('\n');
    for (int i = 1; i < lines.size(); ++i) {
        // "sl local_address rem_address st tx_queue:rx_queue ..."
        const QList<QByteArray> fields = lines[i].simplified().split(' ');
        if (fields.size() < 5)
            continue;
        const QList<QByteArray> local = fields[1].split(':');
        if (local.size() != 2 || local[1].toInt(nullptr, 16) != port)
            continue;
        if (state >= 0 && fields[3].toInt(nullptr, 16) != state)
            continue;
        const QList<QByteArray> queues = fields[4].split(':');
        q.found = true;
        q.unread += queues.value(1).toLong(nullptr, 16);
    }
    return q;
}

}  // namespace detail

// The UDP sockets bound to port (IPv4, any address).
inline SocketQueue udpPort(int port)
{
    return detail::socketQueue("/proc/net/udp", port, -1);
}

// The TCP listener of port (IPv4): connections made but not yet accepted.
inline SocketQueue tcpListener(int port)
{
    return detail::socketQueue("/proc/net/tcp", port, 0x0A);
}

}  // namespace apptest
