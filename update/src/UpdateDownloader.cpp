#include "UpdateDownloader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include <algorithm>

namespace {

constexpr qint64 kFileReadBuffer = 1 << 20;

}  // namespace

UpdateDownloader::UpdateDownloader(QObject* parent) : QObject(parent) {}

UpdateDownloader::~UpdateDownloader()
{
    closeFile();
}

void UpdateDownloader::download(const QString& url, const QString& target, bool toFolder)
{
    m_url = url;
    m_target = target;
    m_toFolder = toFolder;
    start();
}

void UpdateDownloader::closeFile()
{
    if (m_file) {
        m_file->close();
        delete m_file;
        m_file = nullptr;
    }
}

void UpdateDownloader::start()
{
    closeFile();
    m_writeFailed = false;
    m_oversize = false;
    m_received = 0;
    m_localPath.clear();

    if (!m_target.isEmpty()) {
        m_localPath = m_target;
        if (m_toFolder) {
            const QString name = m_url.mid(m_url.lastIndexOf(QLatin1Char('/')) + 1);
            m_localPath = m_target + QLatin1Char('/') + name;
            QDir().mkpath(m_target);
        }
        QFile::remove(m_localPath);
        QDir().mkpath(QFileInfo(m_localPath).absolutePath());
        m_file = new QFile(m_localPath);
        if (!m_file->open(QIODevice::WriteOnly)) {
            // Nothing is fetched when there is nowhere to put it.
            closeFile();
            emit finished(QByteArray(), tr("write %1 file failed").arg(m_target));
            return;
        }
    }

    if (m_manager)
        m_manager->deleteLater();
    m_manager = new QNetworkAccessManager(this);
    m_manager->setTransferTimeout(m_transferTimeout);

    QNetworkRequest request(QUrl(QString::fromUtf8(m_url.toUtf8()), QUrl::TolerantMode));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    m_reply = m_manager->get(request);
    // Bytes wait in the reply only until they are written out, so a body
    // that goes on is held to the limit here rather than read on unseen;
    // in memory the reply holds a byte more than allowed at the most.
    m_reply->setReadBufferSize(m_target.isEmpty() ? m_maxBytes + 1 : std::min<qint64>(m_maxBytes + 1, kFileReadBuffer));

    connect(m_reply.data(), &QNetworkReply::downloadProgress, this, &UpdateDownloader::downloadProgress);
    // The announced length and every byte that came are held against the
    // limit, whether the body goes to a file or stays in memory.
    QNetworkReply* reply = m_reply.data();
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (reply == m_reply && length.isValid() && length.toLongLong() > m_maxBytes)
            refuseOversize();
    });
    connect(reply, &QNetworkReply::downloadProgress, this, [this, reply](qint64 received, qint64) {
        if (reply == m_reply && received > m_maxBytes)
            refuseOversize();
    });
    connect(m_reply.data(), &QIODevice::readyRead, this, &UpdateDownloader::httpReadyRead);
    connect(m_reply.data(), &QNetworkReply::finished, this, &UpdateDownloader::onFinished);
}

void UpdateDownloader::finishOversize()
{
    closeFile();
    if (!m_localPath.isEmpty())
        QFile::remove(m_localPath);
    emit finished(QByteArray(), tr("%1 is larger than the %2 bytes expected").arg(m_url).arg(m_maxBytes));
}

void UpdateDownloader::refuseOversize()
{
    if (m_oversize || !m_reply)
        return;
    m_oversize = true;
    m_reply->abort();
}

void UpdateDownloader::abort()
{
    if (m_reply)
        m_reply->abort();
}

void UpdateDownloader::httpReadyRead()
{
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    if (!reply)
        reply = m_reply.data();
    if (!reply || m_oversize)
        return;
    if (!m_file) {
        // In memory the reply keeps what came; only its amount is watched.
        if (m_target.isEmpty() && reply->bytesAvailable() > m_maxBytes)
            refuseOversize();
        return;
    }
    if (!m_file->isOpen())
        return;
    const QByteArray chunk = reply->readAll();
    m_received += chunk.size();
    if (m_received > m_maxBytes) {
        refuseOversize();
        return;
    }
    if (!chunk.isEmpty() && m_file->write(chunk) != chunk.size())
        m_writeFailed = true;
}

void UpdateDownloader::onFinished()
{
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    if (!reply)
        return;
    reply->deleteLater();
    if (reply != m_reply)
        return;

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (m_oversize) {
        finishOversize();
        return;
    }
    if (reply->error() != QNetworkReply::NoError) {
        const QString error = reply->errorString();
        closeFile();
        emit finished(QByteArray(), error.isEmpty() ? QStringLiteral("network error") : error);
        return;
    }
    // Redirects are not followed, and an answer other than 2xx is not the
    // file asked for, even when it carries a body.
    if (status != 0 && (status < 200 || status > 299)) {
        closeFile();
        emit finished(QByteArray(), QStringLiteral("the server answered with HTTP status %1").arg(status));
        return;
    }
    if (m_target.isEmpty()) {
        emit finished(reply->readAll(), QStringLiteral("local file is empty"));
        return;
    }
    httpReadyRead();
    if (m_oversize) {
        finishOversize();
        return;
    }
    bool ok = m_file && m_file->flush() && !m_writeFailed;
    closeFile();
    if (!ok) {
        emit finished(QByteArray(), tr("write %1 file failed").arg(m_target));
        return;
    }
    emit finished(QByteArray(), QString());
}
