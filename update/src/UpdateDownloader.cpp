#include "UpdateDownloader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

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

    connect(m_reply.data(), &QNetworkReply::downloadProgress, this, &UpdateDownloader::downloadProgress);
    connect(m_reply.data(), &QIODevice::readyRead, this, &UpdateDownloader::httpReadyRead);
    connect(m_reply.data(), &QNetworkReply::finished, this, &UpdateDownloader::onFinished);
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
    if (!reply || !m_file || !m_file->isOpen())
        return;
    const QByteArray chunk = reply->readAll();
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
    bool ok = m_file && m_file->flush() && !m_writeFailed;
    closeFile();
    if (!ok) {
        emit finished(QByteArray(), tr("write %1 file failed").arg(m_target));
        return;
    }
    emit finished(QByteArray(), QString());
}
