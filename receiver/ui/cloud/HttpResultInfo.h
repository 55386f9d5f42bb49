#pragma once
#include <QJsonObject>
#include <QString>

// What a cloud request hands back to its caller.
struct HttpResultInfo {
    int statusCode = 0;  // the reply's HTTP status; 0 when there is none (no answer, time-out, refused)
    QJsonObject object;  // the reply body as a JSON object; empty when it is not one
    QString path;        // the request path that was posted
};
