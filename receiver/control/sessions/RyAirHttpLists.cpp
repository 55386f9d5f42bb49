// The list file of everything a sender sent (pictures and documents):
// <files>/<userId>/<userId>.json, indented, oldest entry first.
#include <QDebug>
#include <QFile>
#include <QJsonDocument>
#include <QSaveFile>

#include "PlainName.h"
#include "RyAirHttp.h"

QString RyAirHttp::senderFolder(const QString& userId) const
{
    return m_filesDir + "/" + userId;
}

void RyAirHttp::saveReceivedList(const QString& filePath, QJsonArray& entries, const QString& userId)
{
    QJsonObject file;
    {
        QFile in(filePath);
        if (in.open(QIODevice::ReadOnly)) {
            const QJsonDocument doc = QJsonDocument::fromJson(in.readAll());
            if (doc.isObject())
                file = doc.object();
        }
    }
    QJsonArray all = file.value(QStringLiteral("data")).toArray();

    QJsonArray added;
    const qint64 now = nowSeconds();
    for (const QJsonValue& value : entries) {
        QJsonObject entry = value.toObject();
        const QString name = ryair::lastPathPart(entry.value(QStringLiteral("url")).toString());
        // Only names that stay inside the sender's folder are recorded.
        if (!ryair::isPlainPathComponent(name))
            continue;
        entry.insert(QStringLiteral("path"), senderFolder(userId) + "/" + name);
        entry.insert(QStringLiteral("time"), now);
        all.append(entry);
        added.append(entry);
    }
    entries = added;

    file.insert(QStringLiteral("data"), all);
    file.insert(QStringLiteral("size"), all.size());
    // Written whole and then put in place, so a failed write never leaves
    // half a list. Without the sender's folder the write fails quietly.
    QSaveFile out(filePath);
    if (!out.open(QIODevice::WriteOnly) || out.write(QJsonDocument(file).toJson(QJsonDocument::Indented)) < 0 ||
        !out.commit())
        qDebug() << "saveReceivedList ==========" << filePath << out.errorString();
}
