#pragma once
// Computes the MD5 digest of one file on a thread of its own and compares
// it with the expected digest (32 lowercase hexadecimal digits).
#include <QString>
#include <QThread>

class Md5Check : public QThread {
    Q_OBJECT
public:
    explicit Md5Check(QObject* parent = nullptr);

    void setFile(const QString& path, const QString& expectedMd5);
    QString path() const { return m_path; }

signals:
    void checkProgress(qint64 bytesChecked, qint64 bytesTotal);
    void checkedFinished(bool result);

protected:
    void run() override;

private:
    QString m_path;
    QString m_expected;
};
