#include "CHttpFront.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

constexpr int kAcceptBurst = 256;
constexpr auto kAcceptPause = std::chrono::milliseconds(100);  // after running out of descriptors

// The text form of an address; an IPv4 address mapped into IPv6 is given
// as IPv4.
void describe(const sockaddr_storage& a, std::string& ip, int& port)
{
    char text[INET6_ADDRSTRLEN] = {};
    if (a.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(a);
        inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
        port = ntohs(v4.sin_port);
    } else if (a.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(a);
        if (IN6_IS_ADDR_V4MAPPED(&v6.sin6_addr))
            inet_ntop(AF_INET, &v6.sin6_addr.s6_addr[12], text, sizeof text);
        else
            inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
        port = ntohs(v6.sin6_port);
    }
    ip = text;
}

}  // namespace

struct CHttpFront::Held {
    enum class State { Head, Queued, Running, Returned, Draining };

    std::uint64_t id = 0;
    Connection conn;
    PeerClass countedAs = PeerClass::Stranger;
    State state = State::Head;
    After next = After::Close;       // what the worker asked for, while Returned
    bool started = false;            // the head's first byte is here (its deadline runs)
    Clock::time_point deadline;      // of the head, the idle wait or the drain
    Clock::time_point since;         // when the head's wait began
};

CHttpFront::CHttpFront(Limits limits, Classify classify, Serve serve)
    : m_limits(limits), m_classify(std::move(classify)), m_serve(std::move(serve)),
      m_queue(CServeQueue::Limits{limits.perAddressRunning, limits.strangersRunning})
{
    m_wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

CHttpFront::~CHttpFront()
{
    stop();
    for (std::thread& t : m_workers)
        if (t.joinable())
            t.join();
    for (auto& h : m_held)
        ::close(h.second->conn.fd);
    if (m_listenFd >= 0)
        ::close(m_listenFd);
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

bool CHttpFront::bind(const std::string& host, int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (::inet_pton(AF_INET, host.c_str(), &a.sin_addr) != 1 ||
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, SOMAXCONN) != 0) {
        ::close(fd);
        return false;
    }
    m_listenFd = fd;
    return true;
}

void CHttpFront::stop()
{
    m_stop = true;
    wake();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_work.notify_all();
}

void CHttpFront::wake()
{
    if (m_wakeFd >= 0) {
        const std::uint64_t one = 1;
        (void)!::write(m_wakeFd, &one, sizeof one);
    }
}

int CHttpFront::connections() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return int(m_held.size());
}

void CHttpFront::run()
{
    if (m_listenFd < 0 || m_stop)
        return;
    m_listening = true;
    std::vector<pollfd> fds;
    std::vector<std::uint64_t> ids;
    while (!m_stop) {
        takeReturned();

        // What to wait for: the wake-up, new connections, heads and drains.
        fds.clear();
        ids.clear();
        fds.push_back({m_wakeFd, POLLIN, 0});
        const auto now = Clock::now();
        const bool accepting = now >= m_acceptPausedUntil;
        if (accepting)
            fds.push_back({m_listenFd, POLLIN, 0});
        Clock::time_point next = now + std::chrono::seconds(1);
        if (!accepting)
            next = std::min(next, m_acceptPausedUntil);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (auto& e : m_held) {
                Held& h = *e.second;
                if (h.state != Held::State::Head && h.state != Held::State::Draining)
                    continue;
                fds.push_back({h.conn.fd, POLLIN, 0});
                ids.push_back(h.id);
                next = std::min(next, h.deadline);
            }
        }
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count() + 1;
        const int n = ::poll(fds.data(), fds.size(), int(std::max<long long>(0, wait)));
        if (n < 0 && errno != EINTR)
            break;
        if (m_stop)
            break;
        if (fds[0].revents) {
            std::uint64_t count;
            while (::read(m_wakeFd, &count, sizeof count) > 0) {
            }
        }
        const std::size_t first = accepting ? 2 : 1;
        if (accepting && fds[1].revents)
            acceptAll();

        const auto t = Clock::now();
        for (std::size_t i = 0; i < ids.size(); ++i) {
            std::shared_ptr<Held> h;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                const auto it = m_held.find(ids[i]);
                if (it == m_held.end())
                    continue;
                h = it->second;
            }
            const short ready = fds[first + i].revents;
            if (h->state == Held::State::Draining) {
                bool done = t >= h->deadline;
                if (ready && !done) {
                    // At most 1 MiB a turn, so that a fast peer does not
                    // keep the loop from the others.
                    char sink[16384];
                    for (int turn = 0; turn < 64; ++turn) {
                        const ssize_t r = ::recv(h->conn.fd, sink, sizeof sink, 0);
                        if (r > 0)
                            continue;
                        if (r == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
                            done = true;
                        break;
                    }
                }
                if (done) {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    closeLocked(h->id);
                }
                continue;
            }
            if (ready)
                readHead(*h);
            else if (t >= h->deadline) {
                std::lock_guard<std::mutex> lock(m_mutex);
                closeLocked(h->id);  // too slow: closed unanswered
            }
        }
    }

    m_listening = false;
    ::close(m_listenFd);
    m_listenFd = -1;
    {
        // Running requests end at once: their sockets are cut.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
        for (auto& e : m_held)
            if (e.second->state == Held::State::Running)
                ::shutdown(e.second->conn.fd, SHUT_RDWR);
        m_work.notify_all();
    }
    for (std::thread& t : m_workers)
        t.join();
    m_workers.clear();
    std::lock_guard<std::mutex> lock(m_mutex);
    while (!m_held.empty())
        closeLocked(m_held.begin()->first);
}

void CHttpFront::acceptAll()
{
    for (int i = 0; i < kAcceptBurst; ++i) {
        sockaddr_storage peer{};
        socklen_t len = sizeof peer;
        const int fd = ::accept4(m_listenFd, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                m_acceptPausedUntil = Clock::now() + kAcceptPause;
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return;
        }
        auto h = std::make_shared<Held>();
        describe(peer, h->conn.remoteIp, h->conn.remotePort);
        sockaddr_storage local{};
        len = sizeof local;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) == 0)
            describe(local, h->conn.localIp, h->conn.localPort);
        h->conn.fd = fd;
        h->countedAs = m_classify ? m_classify(h->conn.remoteIp) : PeerClass::Stranger;
        h->started = true;
        h->since = Clock::now();
        h->deadline = h->since + std::chrono::milliseconds(m_limits.headDeadlineMs);

        std::lock_guard<std::mutex> lock(m_mutex);
        if (h->countedAs != PeerClass::Own) {
            const int here = m_perAddress[h->conn.remoteIp];
            const bool stranger = h->countedAs == PeerClass::Stranger;
            const std::string& at = h->conn.remoteIp;
            // A connection whose head is long overdue makes room, from the
            // widest bound that is reached; without one the new connection
            // is closed unread.
            bool room = true;
            if (m_others >= m_limits.maxConnections)
                room = evictStaleHeadLocked([](const Held&) { return true; });
            else if (stranger && m_strangers >= m_limits.strangerConnections)
                room = evictStaleHeadLocked([](const Held& o) { return o.countedAs == PeerClass::Stranger; });
            else if (here >= (stranger ? m_limits.perStrangerConnections : m_limits.perSenderConnections))
                room = evictStaleHeadLocked([&at](const Held& o) { return o.conn.remoteIp == at; });
            if (!room) {
                if (here == 0)
                    m_perAddress.erase(at);
                ::close(fd);
                continue;
            }
            ++m_others;
            if (stranger)
                ++m_strangers;
        }
        ++m_perAddress[h->conn.remoteIp];
        h->id = ++m_nextId;
        m_held.emplace(h->id, h);
    }
}

void CHttpFront::readHead(Held& h)
{
    char buf[4096];
    for (;;) {
        const ssize_t r = ::recv(h.conn.fd, buf, sizeof buf, 0);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        if (r <= 0) {
            std::lock_guard<std::mutex> lock(m_mutex);
            closeLocked(h.id);  // gone, or cut off before its head was complete
            return;
        }
        if (!h.started) {
            h.started = true;
            h.deadline = Clock::now() + std::chrono::milliseconds(m_limits.headDeadlineMs);
        }
        const std::size_t from = h.conn.buffered.size() >= 3 ? h.conn.buffered.size() - 3 : 0;
        h.conn.buffered.append(buf, std::size_t(r));
        if (h.conn.buffered.find("\r\n\r\n", from) != std::string::npos) {
            headComplete(h.id);
            return;
        }
        if (h.conn.buffered.size() > m_limits.maxHeadBytes) {
            std::lock_guard<std::mutex> lock(m_mutex);
            closeLocked(h.id);
            return;
        }
    }
    if (Clock::now() >= h.deadline) {
        std::lock_guard<std::mutex> lock(m_mutex);
        closeLocked(h.id);
    }
}

void CHttpFront::headComplete(std::uint64_t id)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_held.find(id);
    if (it == m_held.end())
        return;
    Held& h = *it->second;
    h.state = Held::State::Queued;
    // Asked again: a stranger may have registered while its head came.
    const PeerClass now = h.countedAs == PeerClass::Own ? PeerClass::Own
                          : m_classify                 ? m_classify(h.conn.remoteIp)
                                                       : h.countedAs;
    m_queue.push(CServeQueue::Ticket{id, h.conn.remoteIp, now});
    if (m_idleWorkers == 0 && int(m_workers.size()) < m_limits.workers)
        m_workers.emplace_back([this] { workerLoop(); });
    m_work.notify_one();
}

void CHttpFront::takeReturned()
{
    std::vector<std::uint64_t> back;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        back.swap(m_returned);
    }
    const auto now = Clock::now();
    for (std::uint64_t id : back) {
        std::shared_ptr<Held> h;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            const auto it = m_held.find(id);
            if (it == m_held.end())
                continue;
            h = it->second;
            if (h->next == After::Drain) {
                h->state = Held::State::Draining;
                h->deadline = now + std::chrono::milliseconds(m_limits.drainMs);
                continue;
            }
            h->state = Held::State::Head;
            h->since = now;
            h->started = !h->conn.buffered.empty();
            h->deadline = now + std::chrono::milliseconds(h->started ? m_limits.headDeadlineMs : m_limits.keepAliveMs);
        }
        // The next request may have come with the last one.
        if (h->conn.buffered.find("\r\n\r\n") != std::string::npos)
            headComplete(id);
        else if (h->conn.buffered.size() > m_limits.maxHeadBytes) {
            std::lock_guard<std::mutex> lock(m_mutex);
            closeLocked(id);
        }
    }
}

void CHttpFront::workerLoop()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        std::optional<CServeQueue::Ticket> ticket;
        while (!m_stop && !(ticket = m_queue.take())) {
            ++m_idleWorkers;
            m_work.wait(lock);
            --m_idleWorkers;
        }
        if (m_stop) {
            if (ticket)
                m_queue.finished(*ticket);
            return;
        }
        std::shared_ptr<Held> h = m_held.at(ticket->id);
        h->state = Held::State::Running;
        lock.unlock();
        After after = After::Close;
        try {
            after = m_serve(h->conn);
        } catch (...) {
            after = After::Close;
        }
        lock.lock();
        m_queue.finished(*ticket);
        ++h->conn.served;
        if (m_stop)
            after = After::Close;
        switch (after) {
        case After::Close:
            closeLocked(h->id);
            break;
        case After::Drain:
            ::shutdown(h->conn.fd, SHUT_WR);  // the answer is out; the peer sees its end
            [[fallthrough]];
        case After::KeepAlive:
            h->state = Held::State::Returned;
            h->next = after;
            m_returned.push_back(h->id);
            wake();
            break;
        }
        // The finished request may let a waiting one of its address run.
        m_work.notify_one();
    }
}

bool CHttpFront::evictStaleHeadLocked(const std::function<bool(const Held&)>& among)
{
    const auto staleBefore = Clock::now() - std::chrono::milliseconds(m_limits.staleHeadMs);
    std::uint64_t oldest = 0;
    Clock::time_point oldestSince = staleBefore;
    for (const auto& e : m_held) {
        const Held& h = *e.second;
        if (h.state != Held::State::Head || h.countedAs == PeerClass::Own || h.since > oldestSince || !among(h))
            continue;
        oldest = h.id;
        oldestSince = h.since;
    }
    if (!oldest)
        return false;
    closeLocked(oldest);
    return true;
}

void CHttpFront::closeLocked(std::uint64_t id)
{
    const auto it = m_held.find(id);
    if (it == m_held.end())
        return;
    Held& h = *it->second;
    if (h.state == Held::State::Queued)
        m_queue.remove(id);
    const auto at = m_perAddress.find(h.conn.remoteIp);
    if (at != m_perAddress.end() && --at->second <= 0)
        m_perAddress.erase(at);
    if (h.countedAs != PeerClass::Own) {
        --m_others;
        if (h.countedAs == PeerClass::Stranger)
            --m_strangers;
    }
    ::close(h.conn.fd);
    m_held.erase(it);
}
