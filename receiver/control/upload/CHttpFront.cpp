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
#include <limits>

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
      m_queue(CServeQueue::Limits{limits.perAddressRunning, limits.strangersRunning, limits.workers,
                                  limits.keptForSenders})
{
    m_wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

CHttpFront::~CHttpFront()
{
    stop();
    for (std::thread& t : m_workers)
        if (t.joinable())
            t.join();
    joinEnded();
    closeRetired();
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

int CHttpFront::workers() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return int(m_workers.size());
}

int CHttpFront::connectionsFrom(const std::string& address) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return heldAtLocked(address);
}

int CHttpFront::heldAtLocked(const std::string& address) const
{
    const auto it = m_perAddress.find(address);
    return it == m_perAddress.end() ? 0 : it->second;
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
        closeRetired();
        joinEnded();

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
                if (h.state == Held::State::Queued)
                    next = std::min(next, h.deadline);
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
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            closeOverdueLocked(t);
        }
        for (std::size_t i = 0; i < ids.size(); ++i) {
            std::shared_ptr<Held> h;
            Held::State state;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                const auto it = m_held.find(ids[i]);
                if (it == m_held.end())
                    continue;  // closed, or to be closed at the next turn
                h = it->second;
                state = h->state;
            }
            const short ready = fds[first + i].revents;
            if (state == Held::State::Draining) {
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
    // No worker ends on its own now, nor is one started: the list is taken
    // whole (workers() may count it meanwhile) and joined.
    std::list<std::thread> workers;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        workers.swap(m_workers);
    }
    for (std::thread& t : workers)
        t.join();
    joinEnded();
    closeRetired();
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
        if (!admitLocked(*h)) {
            ::close(fd);
            continue;
        }
        countLocked(*h, 1);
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
    h.deadline = Clock::now() + std::chrono::milliseconds(m_limits.queueDeadlineMs);
    m_queue.push(CServeQueue::Ticket{id, h.conn.remoteIp, h.countedAs});
    dispatchLocked();
}

void CHttpFront::dispatchLocked()
{
    if (m_stop)
        return;
    while (std::optional<CServeQueue::Ticket> t = m_queue.take()) {
        m_held.at(t->id)->state = Held::State::Running;
        m_ready.push_back(std::move(*t));
    }
    // One worker for every request that may run; the queue bounds them.
    while (m_ready.size() > m_available) {
        const auto self = m_workers.emplace(m_workers.end());
        *self = std::thread([this, self] { workerLoop(self); });
        ++m_available;
    }
    if (!m_ready.empty())
        m_work.notify_all();
}

void CHttpFront::closeOverdueLocked(Clock::time_point now)
{
    std::vector<std::uint64_t> overdue;
    for (const auto& e : m_held)
        if (e.second->state == Held::State::Queued && now >= e.second->deadline)
            overdue.push_back(e.first);
    for (std::uint64_t id : overdue)
        closeLocked(id);  // waited too long for a worker: closed unanswered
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
            // Who it is may have changed while it was served.
            if (h->next == After::KeepAlive && heldAtLocked(h->conn.remoteIp) > capOf(h->countedAs)) {
                closeLocked(id);
                continue;
            }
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

void CHttpFront::workerLoop(std::list<std::thread>::iterator self)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        while (!m_stop && m_ready.empty()) {
            // The shared runs keep their workers; one beyond them that
            // finds nothing to do ends, and the loop joins it.
            if (m_workers.size() > std::size_t(std::max(1, m_limits.workers))) {
                --m_available;
                m_ended.push_back(std::move(*self));
                m_workers.erase(self);
                wake();
                return;
            }
            m_work.wait(lock);
        }
        if (m_stop) {
            --m_available;
            return;
        }
        const CServeQueue::Ticket ticket = std::move(m_ready.front());
        m_ready.pop_front();
        --m_available;
        std::shared_ptr<Held> h = m_held.at(ticket.id);
        lock.unlock();
        After after = After::Close;
        try {
            after = m_serve(h->conn);
        } catch (...) {
            after = After::Close;
        }
        lock.lock();
        m_queue.finished(ticket);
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
        // The finished request may let a waiting one run; this worker
        // takes it or another.
        ++m_available;
        dispatchLocked();
    }
}

int CHttpFront::capOf(PeerClass peer) const
{
    switch (peer) {
    case PeerClass::Own:
        return std::numeric_limits<int>::max();
    case PeerClass::Sender:
        return m_limits.perSenderConnections;
    case PeerClass::Stranger:
        break;
    }
    return m_limits.perStrangerConnections;
}

void CHttpFront::countLocked(const Held& h, int by)
{
    if (by > 0) {
        m_perAddress[h.conn.remoteIp] += by;
    } else {
        const auto at = m_perAddress.find(h.conn.remoteIp);
        if (at != m_perAddress.end() && (at->second += by) <= 0)
            m_perAddress.erase(at);
    }
    if (h.countedAs != PeerClass::Own) {
        m_others += by;
        if (h.countedAs == PeerClass::Stranger)
            m_strangers += by;
    }
}

bool CHttpFront::admitLocked(const Held& h)
{
    if (h.countedAs == PeerClass::Own)
        return true;
    const bool stranger = h.countedAs == PeerClass::Stranger;
    const std::string& at = h.conn.remoteIp;
    // Each eviction relieves every bound reached, so one is enough; the
    // bounds are checked again all the same.
    for (int round = 0; round < 4; ++round) {
        const bool addressFull = heldAtLocked(at) >= capOf(h.countedAs);
        const bool strangersFull = stranger && m_strangers >= m_limits.strangerConnections;
        const bool allFull = m_others >= m_limits.maxConnections;
        if (!addressFull && !strangersFull && !allFull)
            return true;
        auto counts = [&](const Held& o) {
            if (addressFull && o.conn.remoteIp != at)
                return false;
            // A stranger never makes room at a sender's cost.
            if ((strangersFull || stranger) && o.countedAs != PeerClass::Stranger)
                return false;
            return true;
        };
        // A sender at the bound of all makes room at a stranger's cost
        // first.
        const bool made =
            (!stranger && !addressFull &&
             evictHeadLocked([&](const Held& o) { return o.countedAs == PeerClass::Stranger; }, m_limits.staleHeadMs)) ||
            evictHeadLocked(counts, m_limits.staleHeadMs);
        if (!made)
            return false;
    }
    return false;
}

void CHttpFront::reclassify()
{
    if (!m_classify)
        return;
    // The classifier may take its time (it may list this machine's
    // interfaces), so it is asked without the lock, once an address.
    std::map<std::string, PeerClass> now;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto& e : m_held)
            if (e.second->countedAs != PeerClass::Own)
                now.emplace(e.second->conn.remoteIp, PeerClass::Stranger);
    }
    for (auto& a : now)
        a.second = m_classify(a.first);

    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto& e : m_held) {
        Held& h = *e.second;
        if (h.countedAs == PeerClass::Own)
            continue;
        // A connection accepted meanwhile was classified as it came.
        const auto known = now.find(h.conn.remoteIp);
        if (known == now.end() || known->second == h.countedAs)
            continue;
        countLocked(h, -1);
        h.countedAs = known->second;
        countLocked(h, 1);
        // A waiting request waits where its address now belongs.
        if (h.state == Held::State::Queued && m_queue.remove(h.id))
            m_queue.push(CServeQueue::Ticket{h.id, h.conn.remoteIp, h.countedAs});
    }
    // What an address holds beyond its bounds now goes, the longest
    // waiting first (requests being served finish and then close).
    for (const auto& a : now) {
        const std::string& at = a.first;
        while (heldAtLocked(at) > capOf(a.second) &&
               evictHeadLocked([&at](const Held& o) { return o.conn.remoteIp == at; }, 0)) {
        }
    }
    while (m_strangers > m_limits.strangerConnections &&
           evictHeadLocked([](const Held& o) { return o.countedAs == PeerClass::Stranger; }, 0)) {
    }
    dispatchLocked();
}

bool CHttpFront::evictHeadLocked(const std::function<bool(const Held&)>& among, int staleMs)
{
    const auto staleBefore = Clock::now() - std::chrono::milliseconds(staleMs);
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
    // Any thread may get here, while the loop reads that head.
    retireLocked(oldest);
    return true;
}

// On the thread that owns the connection now: the loop, or the worker
// that serves it.
void CHttpFront::closeLocked(std::uint64_t id)
{
    const auto it = m_held.find(id);
    if (it == m_held.end())
        return;
    Held& h = *it->second;
    if (h.state == Held::State::Queued)
        m_queue.remove(id);
    countLocked(h, -1);
    ::close(h.conn.fd);
    m_held.erase(it);
}

void CHttpFront::retireLocked(std::uint64_t id)
{
    const auto it = m_held.find(id);
    if (it == m_held.end())
        return;
    if (it->second->state == Held::State::Queued)
        m_queue.remove(id);
    countLocked(*it->second, -1);
    m_retired.push_back(it->second);
    m_held.erase(it);
    wake();
}

void CHttpFront::closeRetired()
{
    std::vector<std::shared_ptr<Held>> retired;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        retired.swap(m_retired);
    }
    for (const auto& h : retired)
        ::close(h->conn.fd);
}

void CHttpFront::joinEnded()
{
    std::vector<std::thread> ended;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ended.swap(m_ended);
    }
    for (std::thread& t : ended)
        t.join();
}
