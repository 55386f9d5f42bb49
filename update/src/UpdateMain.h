#pragma once
// The update controller: reads and writes the pending update in
// config/update.ini, turns an update-check reply into it, downloads the file
// list or the full package, checks what was downloaded against the signed
// reply, and installs it or starts the package. Runs on the main thread.
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>

class Md5Check;
class QSettings;
class UpdateDownloader;
class UpdateInstall;
class UpdateUi;

namespace platform {
class ProcessTable;
}

class UpdateMain : public QObject {
    Q_OBJECT
public:
    explicit UpdateMain(QObject* parent = nullptr);
    ~UpdateMain() override;

    void init();
    // dir: the program folder; update.ini lies in dir/config.
    void setConfigDir(const QString& dir);
    QString configDir() const { return m_configDir; }

    bool isUpdateOffered();
    bool isMovePending();
    bool isForceUpdate() const { return m_need == 2; }
    bool isDownloaded();
    bool isNeedUpdate();
    QVariantMap dialogInfo() const;
    void ignoreVersion();
    void startDown();
    void setNeedUpdate(bool need, bool move);
    void setBackground(bool background) { m_background = background; }
    bool background() const { return m_background; }

    // Starts what installs the downloaded update: the package, or the
    // updater program (in the updater itself: the install, in this process).
    void runUpdate();
    // The install of a downloaded file list; true when it went through.
    bool startUpdate();

    // How the last update check ended: still waiting for its reply, an
    // update description came (whether it offers an update or not), the
    // service answered but with no description (an HTTP error status, a
    // reply it marks as an error, or one that is not a description), or no
    // answer came (no connection, no reply within the time-out).
    enum class CheckOutcome { None, Pending, Answered, Refused, Unreachable };
    Q_ENUM(CheckOutcome)
    CheckOutcome lastCheck() const { return m_lastCheck; }

    // Sends one update check (answered through checkState and updateInfo).
    void requestUpdateInfo(const QString& productId, int versionCode, const QString& host, const QString& mac);
    // The check's form body: names sorted, "name=value" joined by "&".
    static QByteArray checkRequestBody(const QString& productId, int versionCode, const QString& mac);
    // The check's URL for host (empty: the configured service host).
    QString checkUrl(const QString& host) const;

    static QByteArray getFileMd5(const QString& path);
    static bool parseServerReply(const QByteArray& data, QJsonObject& object, QJsonArray& array, QString& error);
    void parseCompareTree(QVariantMap tree);
    bool checkUpdateFiles();
    bool deleteFiles();
    bool moveUpdateFiles();
    static bool removeDir(const QString& path);

    // Whether the pending description is the one the maker signed; reason
    // says why not. Loads the signed package hash too.
    bool authorize(QString* reason);

    // Settings.
    void setServiceHost(const QString& host) { m_serviceHost = host; }
    QString serviceHost() const { return m_serviceHost; }
    // The page opened for a download by hand after a failed check of the
    // downloaded files; empty (the default): none is opened.
    void setDownloadPage(const QString& url) { m_downloadPage = url; }
    QString downloadPage() const { return m_downloadPage; }
    // The maker's public key; default config/update-key.pem of the program folder.
    void setPublicKeyPath(const QString& path) { m_publicKeyPath = path; }
    QString publicKeyPath() const;
    void setTransferTimeout(int msec) { m_transferTimeout = msec; }
    // The updater installs in its own process instead of starting itself.
    void setInstallInProcess(bool inProcess) { m_installInProcess = inProcess; }

    // What the controller does to the outside, replaceable by tests.
    void setUi(UpdateUi* ui) { m_ui = ui; }
    UpdateUi* ui() const;
    void setProcessTable(std::shared_ptr<platform::ProcessTable> table) { m_processes = std::move(table); }
    void setWait(std::function<void(int msec)> wait) { m_wait = std::move(wait); }
    void setEndProcess(std::function<void(int code)> end) { m_endProcess = std::move(end); }
    // How the background downloader quits its application: 0 after a
    // finished download, 1 after a failed or refused one.
    void setQuit(std::function<void(int code)> quit) { m_quit = std::move(quit); }
    using StartFn = std::function<bool(const QString& program, const QStringList& args, const QString& dir)>;
    void setStartProgram(StartFn start) { m_startProgram = std::move(start); }
    void setInstallRename(std::function<bool(const QString&, const QString&)> rename) { m_installRename = std::move(rename); }

    // State, for the dialogs and tests.
    int need() const { return m_need; }
    bool isDown() const { return m_isDown; }
    QString packagePath() const { return m_packagePath; }
    QString updateDir() const { return m_updateDir; }
    QVariantList fileList() const { return m_fileList; }
    QVariantList deleteList() const { return m_deleteList; }
    QString lastError() const { return m_lastError; }
    QSettings* settings() const { return m_settings; }

    // Files beside update.ini that keep the last reply exactly as signed.
    QString signedReplyPath() const;
    QString signedReplySignaturePath() const;

signals:
    void checkState(int need, QString description, QString versionName);
    void downloadPercent(qint64 bytesReceived, qint64 bytesTotal);
    void downloadFinished(bool isSuccessed);
    void updateInfo(int totalSize, QString content);

public slots:
    void onDownloadProgress(qint64 bytesReceived, qint64 bytesTotal);
    void onCheckProgress(qint64 bytesChecked, qint64 bytesTotal);
    void onDownOneloadProgress(qint64 bytesReceived, qint64 bytesTotal);
    void onDownOneFinished(QByteArray data, QString error);
    void onCheckedFinished(bool result);
    void onDownFinished(QByteArray data, QString error);
    void onGetNewUpdate();
    void onStartDown();
    void onCancelDown();
    void onFinishedDown();

private:
    void loadDescription(bool withMove);
    void downFiles();
    void showFailure(const QString& reason);
    // A download that failed: the background downloader logs it and quits
    // with a failure code; otherwise the failure box tells the user, and
    // with offerPage the page for a download by hand opens.
    void failDownload(const QString& reason, bool offerPage);
    void refuse(const QString& reason);
    bool startPackage(const QString& path);
    bool stopClient(const QString& clientPath);
    void restartClient(const QString& clientPath);
    QString packagePathFor(const QString& url) const;

    QSettings* m_settings = nullptr;
    QString m_configDir;
    QString m_exeName;
    int m_need = 0;
    int m_localVersionCode = 0;
    bool m_isDown = false;
    QString m_downUrl;
    QString m_versionTitle;
    QString m_versionContent;
    QString m_versionName;
    QString m_packagePath;
    QVariantList m_fileList;
    QVariantList m_deleteList;
    QString m_fileRoot;
    qint64 m_totalSize = 0;
    QString m_updateDir;
    int m_fileIndex = 0;
    qint64 m_doneBytes = 0;
    bool m_background = false;
    UpdateDownloader* m_packageDownloader = nullptr;
    Md5Check* m_checker = nullptr;

    QString m_serviceHost;
    QString m_downloadPage;
    QString m_publicKeyPath;
    QString m_packageSha256;
    qint64 m_packageSize = 0;   // as signed; 0: not given
    QString m_lastError;
    CheckOutcome m_lastCheck = CheckOutcome::None;
    QString m_refusal;   // why the last authorize() refused, in English
    int m_transferTimeout = 30000;
    bool m_installInProcess = false;
    UpdateUi* m_ui = nullptr;
    std::unique_ptr<UpdateUi> m_defaultUi;
    std::shared_ptr<platform::ProcessTable> m_processes;
    std::function<void(int)> m_wait;
    std::function<void(int)> m_endProcess;
    std::function<void(int)> m_quit;
    StartFn m_startProgram;
    std::function<bool(const QString&, const QString&)> m_installRename;
    std::unique_ptr<UpdateInstall> m_install;
};
