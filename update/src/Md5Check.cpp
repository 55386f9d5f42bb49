#include "Md5Check.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QFile>

Md5Check::Md5Check(QObject* parent) : QThread(parent) {}

void Md5Check::setFile(const QString& path, const QString& expectedMd5)
{
    m_path = path;
    m_expected = expectedMd5;
}

void Md5Check::run()
{
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly)) {
        emit checkedFinished(false);
        return;
    }
    const qint64 size = file.size();
    constexpr qint64 piece = 1024 * 1024;
    QCryptographicHash hash(QCryptographicHash::Md5);
    qint64 done = 0;
    while (done < size) {
        const QByteArray data = file.read(qMin(piece, size - done));
        if (data.isEmpty())
            break;
        hash.addData(data);
        done += data.size();
        emit checkProgress(done, size);
    }
    file.close();
    const QString digest = QString::fromLatin1(hash.result().toHex());
    qDebug().noquote() << "md5:" << digest;
    emit checkedFinished(digest == m_expected);
}
