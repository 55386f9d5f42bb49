#pragma once
// Fetches one URL with an HTTP GET into a local file (or into memory when
// no target is given), reporting progress and the end once.
#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

class QFile;
class QNetworkAccessManager;
class QNetworkReply;

class UpdateDownloader : public QObject {
    Q_OBJECT
public:
    explicit UpdateDownloader(QObject* parent = nullptr);
    ~UpdateDownloader() override;

    // target: a file path, or a folder when toFolder is set (the file name
    // then comes from the URL); empty keeps the data in memory.
    void download(const QString& url, const QString& target, bool toFolder);
    void start();
    void abort();

    // A download that receives nothing for this long ends with an error.
    void setTransferTimeout(int msec) { m_transferTimeout = msec; }
    // The most bytes the body may have: a download that announces or
    // brings more stops at once, fails, and leaves no file behind.
    void setMaxBytes(qint64 bytes) { m_maxBytes = bytes; }
    qint64 maxBytes() const { return m_maxBytes; }
    // What a download may bring when nobody said how large it is.
    static constexpr qint64 kDefaultMaxBytes = qint64(2) << 30;
    QString localPath() const { return m_localPath; }

signals:
    void downloadProgress(qint64 bytesReceived, qint64 bytesTotal);
    // Once per download; error is empty on success.
    void finished(QByteArray data, QString error);

public slots:
    void onFinished();
    void httpReadyRead();

private:
    void closeFile();
    // Stops the running reply once the body turns out larger than allowed.
    void refuseOversize();
    // Ends a download refused for its size: the partial file goes.
    void finishOversize();

    QString m_url;
    QString m_target;
    bool m_toFolder = false;
    QPointer<QNetworkAccessManager> m_manager;
    QPointer<QNetworkReply> m_reply;
    QString m_localPath;
    QFile* m_file = nullptr;
    bool m_writeFailed = false;
    bool m_oversize = false;
    qint64 m_received = 0;
    qint64 m_maxBytes = kDefaultMaxBytes;
    int m_transferTimeout = 30000;
};
