// AirPlay mirrors and the road of sound: every source into the mixer, the
// mixed blocks out to the sound device.
#include "RyAirObject.h"

#include <QDebug>
#include <QMetaObject>

#include "AudioOutput.h"
#include "RyAirHttp.h"
#include "RyAirVideoModel.h"

namespace {

QString airPlayCellId(int id)
{
    return QStringLiteral("airplay_") + QString::number(id);
}

}  // namespace

// ---- the engine's threads: events go to the main thread ----

void RyAirObject::incomingConnect(int id, const char* ip)
{
    const QString address = QString::fromUtf8(ip ? ip : "");
    QMetaObject::invokeMethod(
        this, [this, id, address] { onIncomingPlayConnect(id, address); }, Qt::QueuedConnection);
}

void RyAirObject::onStartRender(int id)
{
    QMetaObject::invokeMethod(this, [this, id] { onStartPlayRender(id); }, Qt::QueuedConnection);
}

void RyAirObject::onStopRender(int id)
{
    QMetaObject::invokeMethod(this, [this, id] { onStopPlayRender(id); }, Qt::QueuedConnection);
}

void RyAirObject::disconnect(int id)
{
    QMetaObject::invokeMethod(this, [this, id] { onPlayDisconnect(id); }, Qt::QueuedConnection);
}

QByteArray RyAirObject::packI420(const unsigned char* y, const unsigned char* u, const unsigned char* v, int width,
                                 int height)
{
    if (!y || !u || !v || width <= 0 || height <= 0)
        return QByteArray();
    const int luma = width * height;
    const int chroma = luma / 4;
    QByteArray bytes;
    bytes.reserve(luma + 2 * chroma);
    bytes.append(reinterpret_cast<const char*>(y), luma);
    bytes.append(reinterpret_cast<const char*>(u), chroma);
    bytes.append(reinterpret_cast<const char*>(v), chroma);
    return bytes;
}

void RyAirObject::onVideoFrame(int id, const unsigned char* y, const unsigned char* u, const unsigned char* v,
                               int width, int height)
{
    // The planes are the engine's: copy them before crossing threads.
    const QByteArray bytes = packI420(y, u, v, width, height);
    if (bytes.isEmpty())
        return;
    const QString cell = airPlayCellId(id);
    QMetaObject::invokeMethod(
        this, [this, cell, bytes, width, height] { emit yuvDataChanged(cell, bytes, width, height); },
        Qt::QueuedConnection);
}

void RyAirObject::onPcmData(int id, const unsigned char* data, int length, int channels, int sampleRate,
                            int samples)
{
    // The mixer takes the rate before the channel count.
    insertPcm(id, data, length, sampleRate, channels, samples);
}

void RyAirObject::audioSetVolume(int id, int volume)
{
    std::lock_guard<std::mutex> lock(m_mixerLock);
    if (m_mixer)
        m_mixer->setChannelVolume(id, volume);
}

void RyAirObject::onLog(int level, const char* text)
{
    qDebug() << "airplay log:" << level << (text ? text : "");
}

// ---- main thread ----

void RyAirObject::onIncomingPlayConnect(int id, QString ip)
{
    m_airPlayPeers.insert(id, ip);
    qDebug() << "onIncomingPlayConnect========" << id << ip;
}

void RyAirObject::onStartPlayRender(int id)
{
    qDebug() << "onStartPlayRender ==========" << id;
    const QString ip = m_airPlayPeers.value(id);
    const QString user = m_http->userIdForIp(ip);
    if (m_http->isScreenFull()) {
        if (!user.isEmpty())
            m_http->sendScreenMax(user);
        return;
    }
    if (!user.isEmpty())
        m_http->sendAirPlayStart(user);
    RyAirVideoInfo cell;
    cell.id = airPlayCellId(id);
    cell.name = ip;
    cell.type = RyAirVideoInfo::Live;
    cell.airPlay = true;
    m_videoModel->addItem(cell);
}

void RyAirObject::onStopPlayRender(int id)
{
    m_videoModel->removeItem(airPlayCellId(id));
}

void RyAirObject::onPlayDisconnect(int id)
{
    const QString ip = m_airPlayPeers.value(id);
    const QString user = m_http->userIdForIp(ip);
    if (!user.isEmpty())
        m_http->sendAirPlayStop(user);
    m_airPlayPeers.remove(id);
    m_videoModel->removeItem(airPlayCellId(id));
    // Its sound is no longer mixed.
    closeMixerChannel(id);
}

void RyAirObject::closeAirPlayOf(const QString& userId)
{
    const QString ip = m_http->ipForUser(userId);
    if (ip.isEmpty())
        return;
    for (auto it = m_airPlayPeers.cbegin(); it != m_airPlayPeers.cend(); ++it)
        if (it.value() == ip) {
            onPlayDisconnect(it.key());
            return;
        }
}

// ---- sound ----

void RyAirObject::insertPcm(int id, const unsigned char* data, int length, int sampleRate, int channels,
                            int samples)
{
    if (!data || length <= 0)
        return;
    std::lock_guard<std::mutex> lock(m_mixerLock);
    if (m_mixer)
        m_mixer->insertPcmData(id, data, unsigned(length), sampleRate, channels, samples);
}

void RyAirObject::closeMixerChannel(int id)
{
    std::lock_guard<std::mutex> lock(m_mixerLock);
    if (m_mixer)
        m_mixer->closeAudioPcm(id);
}

void RyAirObject::onPcmData(const unsigned char* pcm, int bytes, int sampleRate, int channels, int bytesPerSample)
{
    Q_UNUSED(sampleRate)
    Q_UNUSED(channels)
    Q_UNUSED(bytesPerSample)
    // The block is valid only during this call.
    if (m_audioOutput && pcm && bytes > 0)
        m_audioOutput->play(QByteArray(reinterpret_cast<const char*>(pcm), bytes), 0);
}
