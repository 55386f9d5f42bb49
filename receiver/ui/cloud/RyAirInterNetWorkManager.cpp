#include "RyAirInterNetWorkManager.h"

#include <QDebug>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

RyAirInterNetWorkManager* RyAirInterNetWorkManager::instance()
{
    static RyAirInterNetWorkManager* manager = new RyAirInterNetWorkManager;
    return manager;
}

RyAirInterNetWorkManager::RyAirInterNetWorkManager(QObject* parent)
    : QObject(parent)
    , m_network(new QNetworkAccessManager(this))
{
}

void RyAirInterNetWorkManager::post(const QString& path, const QJsonObject& body, Callback callback,
                                    const QString& token, const QString& baseUrl, QObject* context)
{
    const bool hasContext = context != nullptr;
    QPointer<QObject> guard(context);
    auto deliver = [callback, guard, hasContext](const HttpResultInfo& result) {
        if (callback && (!hasContext || guard))
            callback(result);
    };

    const QString base = baseUrl.isEmpty() ? m_baseUrl : baseUrl;
    if (base.isEmpty()) {
        qDebug() << "cloud request not sent, no gateway configured ====" << path;
        HttpResultInfo result;
        result.path = path;
        QTimer::singleShot(0, this, [deliver, result] { deliver(result); });
        return;
    }

    QNetworkRequest request(QUrl(base + path));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    if (!token.isEmpty())
        request.setRawHeader("access_token", token.toLatin1());
    request.setRawHeader("device_type", "client");
    const QByteArray data = QJsonDocument(body).toJson(QJsonDocument::Compact);
    QNetworkReply* reply = m_network->post(request, data);

    // A gateway that never answers must not leave the caller waiting.
    auto* timer = new QTimer(reply);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, reply, [reply, path] {
        qDebug() << "cloud request timed out ====" << path;
        reply->abort();
    });
    timer->start(m_timeoutMs);

    connect(reply, &QNetworkReply::finished, this, [reply, path, deliver] {
        HttpResultInfo result;
        result.path = path;
        result.statusCode = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QByteArray answer = reply->isOpen() ? reply->readAll() : QByteArray(); // closed once aborted
        result.object = QJsonDocument::fromJson(answer).object();
        qDebug() << "mamager ====" << result.statusCode << path;
        reply->deleteLater();
        deliver(result);
    });
}
