#pragma once
#include "HttpResultInfo.h"

#include <QObject>
#include <QPointer>
#include <functional>

class QNetworkAccessManager;

// The receiver's small JSON-over-HTTP client of its maker's cloud gateway.
// One per process, made on first use, GUI thread only.
//
// The gateway's base URL is a setting; while it is empty no request leaves
// the receiver. Every request has a time-out; https peers are verified.
// Logs carry the path and status of a request, never a body or a token.
class RyAirInterNetWorkManager : public QObject {
    Q_OBJECT
public:
    using Callback = std::function<void(const HttpResultInfo&)>;

    static constexpr const char* kFeedbackPath = "/basic/feedbackManage/kavo/addFeedback";
    static constexpr const char* kRoutePath = "/basic/software/kavo/getRoute";
    static constexpr int kDefaultTimeoutMs = 10000;

    static RyAirInterNetWorkManager* instance();

    void setBaseUrl(const QString& url) { m_baseUrl = url; }
    QString baseUrl() const { return m_baseUrl; }
    void setTimeout(int msec) { m_timeoutMs = msec; }
    int timeout() const { return m_timeoutMs; }

    // Posts the object as compact JSON to base URL + path (the base URL
    // argument when not empty, else the configured one) and calls back once
    // the reply has finished or timed out. Without any base URL nothing is
    // sent and the callback gets status 0. A callback bound to a context
    // object is dropped when that object is gone by then.
    void post(const QString& path, const QJsonObject& body, Callback callback, const QString& token = QString(),
              const QString& baseUrl = QString(), QObject* context = nullptr);

private:
    explicit RyAirInterNetWorkManager(QObject* parent = nullptr);

    QNetworkAccessManager* m_network;
    QString m_baseUrl;
    int m_timeoutMs = kDefaultTimeoutMs;
};
