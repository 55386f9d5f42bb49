#include "CastProbe.h"
#include "CpuMeter.h"
#include "FrameHash.h"
#include "RyAirManager.h"

#include <QByteArray>
#include <QObject>

#include <cmath>
#include <unordered_map>

void CastProbe::attach(RyAirManager& manager, int width, int height)
{
    m_width = width;
    m_height = height;
    QObject::connect(
        &manager, &RyAirManager::yuvDataChanged, &manager,
        [this](QString user, QByteArray data, int w, int h) {
            onPicture(user, reinterpret_cast<const unsigned char*>(data.constData()), data.size(), w, h);
        },
        Qt::DirectConnection);
}

void CastProbe::onPicture(const QString& user, const unsigned char* data, int size, int width, int height)
{
    const Clock::time_point now = Clock::now(); // first: the picture is here
    const double cpu0 = CpuMeter::callingThreadSeconds();
    const size_t luma = size_t(width) * size_t(height);
    const bool shapeOk = width > 0 && height > 0 && size_t(size) == luma * 3 / 2;
    const uint64_t hash = shapeOk ? frameHash(data, luma) : 0;
    const pid_t tid = CpuMeter::callingThreadId();
    const std::string key = user.toStdString();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pictures[key].push_back({now, hash, width, height, size});
    m_decodeThreads.insert(tid);
    m_probeSeconds += CpuMeter::callingThreadSeconds() - cpu0;
}

std::vector<CastProbe::Picture> CastProbe::pictures(const std::string& user) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_pictures.find(user);
    return it == m_pictures.end() ? std::vector<Picture>() : it->second;
}

size_t CastProbe::pictureCount(const std::string& user) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_pictures.find(user);
    return it == m_pictures.end() ? 0 : it->second.size();
}

size_t CastProbe::picturesBetween(const std::string& user, Clock::time_point from, Clock::time_point to) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_pictures.find(user);
    if (it == m_pictures.end())
        return 0;
    size_t n = 0;
    for (const Picture& p : it->second)
        if (p.time >= from && p.time < to)
            ++n;
    return n;
}

std::set<pid_t> CastProbe::decodeThreads() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_decodeThreads;
}

double CastProbe::probeSeconds() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_probeSeconds;
}

CastProbe::Matched CastProbe::match(const std::string& user, const std::vector<uint64_t>& reference,
                                    const std::vector<bool>& keyFrames,
                                    const std::vector<RtpRelay::UnitEnd>& ends, uint32_t frameTicks,
                                    Clock::time_point from, Clock::time_point to) const
{
    Matched result;
    std::unordered_multimap<uint64_t, long> frameOf;
    for (size_t k = 0; k < reference.size(); ++k)
        frameOf.emplace(reference[k], long(k));

    // Frame index of each unit end: the stream starts at frame 0 and its
    // timestamps advance by frameTicks (give or take rounding) per frame.
    std::unordered_map<long, Clock::time_point> sentAt;
    if (!ends.empty() && frameTicks > 0) {
        const uint32_t first = ends.front().timestamp;
        for (const RtpRelay::UnitEnd& e : ends) {
            const long k = std::lround(double(uint32_t(e.timestamp - first)) / double(frameTicks));
            sentAt.emplace(k, e.sent);
        }
    }

    long last = -1;
    for (const Picture& p : pictures(user)) {
        ++result.pictures;
        if (p.width != m_width || p.height != m_height || p.bytes != m_width * m_height * 3 / 2) {
            ++result.malformed;
            continue;
        }
        // Of the frames with this fingerprint, the first after the last one matched.
        long best = -1;
        const auto range = frameOf.equal_range(p.hash);
        for (auto it = range.first; it != range.second; ++it)
            if (it->second > last && (best < 0 || it->second < best))
                best = it->second;
        if (best < 0)
            continue;
        last = best;
        ++result.matched;
        const auto sent = sentAt.find(best);
        if (sent == sentAt.end())
            continue;
        const double ms = std::chrono::duration<double, std::milli>(p.time - sent->second).count();
        if (best == 0)
            result.firstLatencyMs = ms;
        if (sent->second < from || sent->second >= to)
            continue;
        result.latencyMs.push_back(ms);
        result.latencyFrame.push_back(best);
        if (size_t(best) < keyFrames.size() && keyFrames[size_t(best)])
            result.keyLatencyMs.push_back(ms);
    }
    return result;
}
