#include "UpdateMain.h"

#include "Md5Check.h"
#include "ProcessTable.h"
#include "UpdateDownloader.h"
#include "UpdateIni.h"
#include "UpdateInstall.h"
#include "UpdateProgress.h"
#include "UpdateSignature.h"
#include "UpdateSystem.h"
#include "UpdateUi.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <cstdlib>

namespace {

const char* const kDefaultServiceHost = "https://update.visorra.example";
const char* const kCheckPath = "/base/update/version/compare.do";

// Numbers of the reply are JSON numbers; anything else (a number sent as
// text too) reads as 0.
qint64 jsonNumber(const QJsonObject& o, const char* key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isDouble() ? static_cast<qint64>(v.toDouble()) : 0;
}

qint64 variantNumber(const QVariant& v)
{
    switch (v.userType()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return v.toLongLong();
    default:
        return 0;
    }
}

void walkCompareTree(const QVariantMap& tree, const QString& fileRoot, QVariantList& add, QVariantList& del)
{
    const QVariant keyDirValue = tree.value(QStringLiteral("keyDir"));
    const QString keyDir = keyDirValue.userType() == QMetaType::QString ? keyDirValue.toString() : QString();
    for (auto it = tree.constBegin(); it != tree.constEnd(); ++it) {
        const QString& name = it.key();
        const QVariantMap node = it.value().userType() == QMetaType::QVariantMap ? it.value().toMap() : QVariantMap();
        if (node.isEmpty())
            continue;
        if (!isPlainComponent(name)) {
            qWarning().noquote() << "skipped a name that is not a plain file name:" << name;
            continue;
        }
        const QString rel = keyDir.isEmpty() ? name : keyDir + QLatin1Char('/') + name;
        const qint64 action = variantNumber(node.value(QStringLiteral("action")));
        if (variantNumber(node.value(QStringLiteral("is_dir"))) == 1) {
            if (action == 2) {
                del.append(QVariantMap{{QStringLiteral("path"), rel}});
            } else {
                QVariantMap sub = node.value(QStringLiteral("compare")).toMap();
                sub.insert(QStringLiteral("keyDir"), rel);
                walkCompareTree(sub, fileRoot, add, del);
            }
            continue;
        }
        if (action == 1 || action == 3) {
            add.append(QVariantMap{{QStringLiteral("url"), fileRoot + rel},
                                   {QStringLiteral("path"), rel},
                                   {QStringLiteral("md5"), node.value(QStringLiteral("md5")).toString()},
                                   {QStringLiteral("size"), variantNumber(node.value(QStringLiteral("size")))}});
        } else if (action == 2) {
            del.append(QVariantMap{{QStringLiteral("path"), rel}});
        }
    }
}

// The tree of a reply, without a folder prefix of its own at the top: the
// walk alone puts prefixes into folders.
QVariantMap replyTree(const QJsonObject& reply)
{
    QVariantMap tree = reply.value(QLatin1String("compare")).toObject().toVariantMap();
    if (tree.value(QStringLiteral("keyDir")).userType() != QMetaType::QVariantMap)
        tree.remove(QStringLiteral("keyDir"));
    return tree;
}

bool sameEntries(const QVariantList& a, const QVariantList& b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i) {
        const QVariantMap x = a.at(i).toMap();
        const QVariantMap y = b.at(i).toMap();
        for (const char* key : {"path", "url", "md5"}) {
            if (x.value(QLatin1String(key)).toString() != y.value(QLatin1String(key)).toString())
                return false;
        }
        if (x.value(QStringLiteral("size")).toLongLong() != y.value(QStringLiteral("size")).toLongLong())
            return false;
    }
    return true;
}

QByteArray readWholeFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeWholeFile(const QString& path, const QByteArray& data)
{
    QSaveFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size() && f.commit();
}

void processEventsFor(int msec)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < msec) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, static_cast<int>(msec - timer.elapsed()));
        QThread::msleep(5);
    }
}

}  // namespace

UpdateMain::UpdateMain(QObject* parent)
    : QObject(parent),
      m_serviceHost(QString::fromLatin1(kDefaultServiceHost)),
      m_wait(processEventsFor),
      m_endProcess([](int code) { std::exit(code); }),
      m_quit(quitApplicationSoon),
      m_startProgram(startDetachedProgram)
{
    loadUpdateTranslation();
    init();
    connect(m_checker, &Md5Check::checkProgress, this, &UpdateMain::onCheckProgress);
    connect(m_checker, &Md5Check::checkedFinished, this, &UpdateMain::onCheckedFinished);
    connect(m_packageDownloader, &UpdateDownloader::downloadProgress, this, &UpdateMain::onDownloadProgress);
    connect(m_packageDownloader, &UpdateDownloader::finished, this, &UpdateMain::onDownFinished);
}

UpdateMain::~UpdateMain()
{
    if (m_checker && m_checker->isRunning()) {
        m_checker->quit();
        m_checker->wait();
    }
}

void UpdateMain::init()
{
    m_need = 0;
    if (!m_checker)
        m_checker = new Md5Check(this);
    if (!m_packageDownloader)
        m_packageDownloader = new UpdateDownloader(this);
    const QString program = m_configDir.isEmpty() ? QCoreApplication::applicationDirPath() : m_configDir;
    m_updateDir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/update/") +
                  downloadFolderName(program);
    makeParentDir(m_updateDir);
}

UpdateUi* UpdateMain::ui() const
{
    if (m_ui)
        return m_ui;
    auto* self = const_cast<UpdateMain*>(this);
    if (!self->m_defaultUi)
        self->m_defaultUi = std::make_unique<UpdateMessageBoxes>();
    return self->m_defaultUi.get();
}

void UpdateMain::setConfigDir(const QString& dir)
{
    qDebug().noquote() << "setConfigDir ======" << dir;
    m_configDir = dir;
    QDir().mkpath(dir + QStringLiteral("/config"));
    delete m_settings;
    m_settings = openUpdateIni(dir + QStringLiteral("/config/update.ini"), this);
    m_exeName = m_settings->value(QStringLiteral("exe/exeName")).toString();
    // The default download folder is named after this program folder.
    m_updateDir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/update/") +
                  downloadFolderName(dir);
    makeParentDir(m_updateDir);
}

QString UpdateMain::publicKeyPath() const
{
    if (!m_publicKeyPath.isEmpty())
        return m_publicKeyPath;
    return m_configDir + QStringLiteral("/config/update-key.pem");
}

QString UpdateMain::signedReplyPath() const
{
    return m_configDir + QStringLiteral("/config/update-reply.json");
}

QString UpdateMain::signedReplySignaturePath() const
{
    return m_configDir + QStringLiteral("/config/update-reply.sig");
}

QString UpdateMain::packagePathFor(const QString& url) const
{
    const QString name = lastPathPart(url);
    if (!isPlainComponent(name))
        return QString();
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QLatin1Char('/') + name;
}

void UpdateMain::loadDescription(bool withMove)
{
    Q_UNUSED(withMove);
    if (!m_settings)
        return;
    m_settings->sync();
    m_settings->beginGroup(QStringLiteral("update"));
    m_need = m_settings->value(QStringLiteral("need"), 0).toInt();
    m_isDown = m_settings->value(QStringLiteral("isDown"), false).toBool();
    m_downUrl = m_settings->value(QStringLiteral("downUrl")).toString();
    m_versionTitle = m_settings->value(QStringLiteral("versionTitle")).toString();
    m_versionContent = m_settings->value(QStringLiteral("versionContent")).toString();
    m_versionName = m_settings->value(QStringLiteral("versionName")).toString();
    m_fileList = m_settings->value(QStringLiteral("add")).toList();
    m_deleteList = m_settings->value(QStringLiteral("del")).toList();
    m_totalSize = m_settings->value(QStringLiteral("total_size"), 0).toLongLong();
    if (m_settings->contains(QStringLiteral("updateDir"))) {
        // Only a download folder of this program folder is taken: the
        // folder is emptied before every download.
        const QString dir = m_settings->value(QStringLiteral("updateDir")).toString();
        const QFileInfo info(dir);
        if (info.fileName() == downloadFolderName(m_configDir) && QFileInfo(info.path()).fileName() == QLatin1String("update"))
            m_updateDir = dir;
        else
            qWarning().noquote() << "ignored updateDir that is not a download folder of this program:" << dir;
    }
    m_settings->endGroup();
    m_packagePath = packagePathFor(m_downUrl);
}

bool UpdateMain::isUpdateOffered()
{
    if (!m_settings)
        return false;
    loadDescription(false);
    bool ignored = false;
    if (m_settings->contains(QStringLiteral("update/ignoreCode"))) {
        ignored = m_settings->value(QStringLiteral("update/versionCode")).toInt() ==
                  m_settings->value(QStringLiteral("update/ignoreCode")).toInt();
    }
    return !ignored && (m_need == 1 || m_need == 2);
}

bool UpdateMain::isMovePending()
{
    if (!m_settings)
        return false;
    loadDescription(true);
    const bool move = m_settings->value(QStringLiteral("update/move"), false).toBool();
    return move && (m_need == 1 || m_need == 2);
}

bool UpdateMain::isDownloaded()
{
    if (!m_settings || !m_settings->value(QStringLiteral("update/back"), false).toBool())
        return false;
    if (m_isDown)
        return !m_packagePath.isEmpty() && QFileInfo::exists(m_packagePath);
    return checkUpdateFiles();
}

bool UpdateMain::isNeedUpdate()
{
    if (!m_settings)
        return false;
    m_settings->sync();
    const int need = m_settings->value(QStringLiteral("update/need"), 0).toInt();
    return need == 1 || need == 2;
}

QVariantMap UpdateMain::dialogInfo() const
{
    return {{QStringLiteral("ver"), m_versionName},
            {QStringLiteral("content"), m_versionContent},
            {QStringLiteral("state"), m_need},
            {QStringLiteral("totalsize"), m_totalSize}};
}

void UpdateMain::ignoreVersion()
{
    if (!m_settings)
        return;
    m_settings->setValue(QStringLiteral("update/ignoreCode"), m_settings->value(QStringLiteral("update/versionCode")));
    m_settings->sync();
}

void UpdateMain::startDown()
{
    onStartDown();
}

void UpdateMain::setNeedUpdate(bool need, bool move)
{
    if (!m_settings)
        return;
    m_settings->beginGroup(QStringLiteral("update"));
    m_settings->setValue(QStringLiteral("need"), need ? 1 : 0);
    m_settings->setValue(QStringLiteral("move"), move);
    m_settings->setValue(QStringLiteral("back"), m_background);
    m_settings->endGroup();
    m_settings->sync();
    qDebug() << "set update:" << m_background;
}

QByteArray UpdateMain::checkRequestBody(const QString& productId, int versionCode, const QString& mac)
{
    QMap<QString, QString> fields;
    fields.insert(QStringLiteral("product_id"), productId);
    fields.insert(QStringLiteral("version_code"), QString::number(versionCode));
    if (!mac.isEmpty())
        fields.insert(QStringLiteral("mac"), mac);
    QByteArray body;
    for (auto it = fields.constBegin(); it != fields.constEnd(); ++it) {
        if (!body.isEmpty())
            body += '&';
        body += it.key().toUtf8() + '=' + it.value().toUtf8();
    }
    return body;
}

QString UpdateMain::checkUrl(const QString& host) const
{
    QString base = host.isEmpty() ? m_serviceHost : host;
    // Plain http only when the address says so.
    if (!base.startsWith(QLatin1String("http://")) && !base.startsWith(QLatin1String("https://")))
        base.prepend(QStringLiteral("https://"));
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base + QLatin1String(kCheckPath);
}

void UpdateMain::requestUpdateInfo(const QString& productId, int versionCode, const QString& host, const QString& mac)
{
    if (m_settings) {
        m_settings->setValue(QStringLiteral("exe/exeName"), QCoreApplication::applicationName());
        m_settings->sync();
    }
    m_localVersionCode = versionCode;
    m_lastCheck = CheckOutcome::Pending;
    const QByteArray body = checkRequestBody(productId, versionCode, mac);
    qDebug().noquote() << "update request:" << QString::fromUtf8(body);

    auto* manager = new QNetworkAccessManager(this);
    manager->setTransferTimeout(m_transferTimeout);
    QNetworkRequest request(QUrl(checkUrl(host)));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply* reply = manager->post(request, body);
    connect(reply, &QNetworkReply::finished, this, &UpdateMain::onGetNewUpdate);
}

bool UpdateMain::parseServerReply(const QByteArray& data, QJsonObject& object, QJsonArray& array, QString& error)
{
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(data, &parseError);
    if (parseError.error != QJsonParseError::NoError || doc.isNull()) {
        error = tr("Connect to the server failed");
        return false;
    }
    if (doc.isArray()) {
        array = doc.array();
        return true;
    }
    object = doc.object();
    if (object.contains(QLatin1String("errorcode")) && jsonNumber(object, "errorcode") != 0) {
        error = object.value(QLatin1String("errormsg")).toString();
        if (error.isEmpty())
            error = tr("Connect to the server failed");
        return false;
    }
    return true;
}

void UpdateMain::parseCompareTree(QVariantMap tree)
{
    walkCompareTree(tree, m_fileRoot, m_fileList, m_deleteList);
}

void UpdateMain::onGetNewUpdate()
{
    qDebug() << "onGetNewUpdate";
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    if (!reply)
        return;
    reply->deleteLater();
    if (QNetworkAccessManager* manager = reply->manager(); manager && manager->parent() == this)
        manager->deleteLater();

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError || (status != 0 && (status < 200 || status > 299))) {
        qWarning().noquote() << "update check failed:" << reply->errorString() << status;
        // A status of its own is the service's answer; none, the network's.
        m_lastCheck = status != 0 ? CheckOutcome::Refused : CheckOutcome::Unreachable;
        m_need = 0;
        emit checkState(0, m_versionContent, m_versionName);
        return;
    }

    const QByteArray body = reply->readAll();
    const QByteArray signature = reply->rawHeader("X-Update-Signature");
    qDebug().noquote() << "onGetUpdate" << QString::fromUtf8(body);
    QJsonObject obj;
    QJsonArray array;
    QString error;
    if (!parseServerReply(body, obj, array, error)) {
        qWarning().noquote() << "update check refused:" << error;
        m_lastCheck = CheckOutcome::Refused;
        m_need = 0;
        emit checkState(0, m_versionContent, m_versionName);
        return;
    }

    m_lastCheck = CheckOutcome::Answered;
    m_versionName = obj.value(QLatin1String("version_name")).toString();
    const qint64 minCode = jsonNumber(obj, "version_min_code");
    const qint64 versionCode = jsonNumber(obj, "version_code");
    m_fileRoot = obj.value(QLatin1String("url_file_root")).toString();
    m_downUrl = obj.value(QLatin1String("url_package_root")).toString() + obj.value(QLatin1String("package_name")).toString();
    m_versionTitle = obj.value(QLatin1String("version_name")).toString();
    m_versionContent = obj.value(QLatin1String("version_content")).toString();
    m_fileList.clear();
    m_deleteList.clear();
    parseCompareTree(replyTree(obj));

    const qint64 local = m_localVersionCode;
    m_need = local < minCode ? 2 : (local < versionCode ? 1 : 0);
    const qint64 minIncremental = jsonNumber(obj, "version_min_incremental_code");
    m_isDown = local < minIncremental;
    qDebug() << "dataobj == " << minIncremental << local;
    m_totalSize = (m_isDown && obj.contains(QLatin1String("package_size"))) ? jsonNumber(obj, "package_size")
                                                                             : jsonNumber(obj, "total_size");
    m_packagePath = packagePathFor(m_downUrl);

    if (m_settings) {
        // The reply as it came, so that a later install can check it again.
        if (!writeWholeFile(signedReplyPath(), body) || !writeWholeFile(signedReplySignaturePath(), signature))
            qWarning() << "cannot keep the update reply beside update.ini";
        m_settings->beginGroup(QStringLiteral("update"));
        m_settings->setValue(QStringLiteral("isDown"), m_isDown);
        m_settings->setValue(QStringLiteral("need"), m_need);
        m_settings->setValue(QStringLiteral("downUrl"), m_downUrl);
        m_settings->setValue(QStringLiteral("versionName"), m_versionName);
        m_settings->setValue(QStringLiteral("versionTitle"), m_versionTitle);
        m_settings->setValue(QStringLiteral("versionContent"), m_versionContent);
        m_settings->setValue(QStringLiteral("versionCode"), versionCode);
        m_settings->setValue(QStringLiteral("add"), m_fileList);
        m_settings->setValue(QStringLiteral("del"), m_deleteList);
        m_settings->setValue(QStringLiteral("updateDir"), m_updateDir);
        m_settings->setValue(QStringLiteral("total_size"), m_totalSize);
        if (m_settings->contains(QStringLiteral("ignoreCode")) &&
            m_settings->value(QStringLiteral("ignoreCode")).toInt() == m_settings->value(QStringLiteral("versionCode")).toInt() &&
            m_need != 2)
            m_settings->setValue(QStringLiteral("need"), 0);
        m_settings->endGroup();
        m_settings->sync();
    }
    qDebug() << "add:" << m_fileList;
    qDebug() << "del:" << m_deleteList;
    emit checkState(m_need, m_versionContent, m_versionName);
    emit updateInfo(static_cast<int>(jsonNumber(obj, "package_size")), m_versionContent);
}

bool UpdateMain::authorize(QString* reason)
{
    // The log keeps the English text, the user reads the translation.
    auto refuseWith = [&](const char* why) {
        m_refusal = QString::fromLatin1(why);
        if (reason)
            *reason = QCoreApplication::translate("UpdateMain", why);
        qWarning().noquote() << "update not allowed:" << m_refusal;
        return false;
    };
    m_refusal.clear();
    m_packageSha256.clear();
    m_packageSize = 0;
    const QByteArray key = readWholeFile(publicKeyPath());
    const QByteArray body = readWholeFile(signedReplyPath());
    const QByteArray signature = readWholeFile(signedReplySignaturePath());
    const SignatureResult result = verifyReplySignature(key, body, signature);
    if (result != SignatureResult::Valid)
        return refuseWith(signatureResultText(result));

    QJsonObject obj;
    QJsonArray array;
    QString error;
    if (!parseServerReply(body, obj, array, error))
        return refuseWith(QT_TR_NOOP("the signed update reply cannot be read"));

    QVariantList add;
    QVariantList del;
    walkCompareTree(replyTree(obj), obj.value(QLatin1String("url_file_root")).toString(), add, del);
    const QString downUrl =
        obj.value(QLatin1String("url_package_root")).toString() + obj.value(QLatin1String("package_name")).toString();
    const qint64 versionCode = jsonNumber(obj, "version_code");
    const qint64 iniVersionCode = m_settings ? m_settings->value(QStringLiteral("update/versionCode")).toLongLong() : -1;
    if (versionCode != iniVersionCode || !sameEntries(add, m_fileList) || !sameEntries(del, m_deleteList) ||
        (m_isDown && downUrl != m_downUrl))
        return refuseWith(QT_TR_NOOP("the update description does not match the signed reply"));

    if (m_isDown) {
        const QString sha = obj.value(QLatin1String("package_sha256")).toString().toLower();
        const bool hex = sha.size() == 64 && std::all_of(sha.begin(), sha.end(), [](QChar c) {
                             return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
                                    (c >= QLatin1Char('a') && c <= QLatin1Char('f'));
                         });
        if (!hex)
            return refuseWith(QT_TR_NOOP("the signed update reply names no package hash"));
        m_packageSha256 = sha;
        m_packageSize = jsonNumber(obj, "package_size");
    }
    return true;
}

void UpdateMain::refuse(const QString& reason)
{
    m_lastError = reason;
    emit downloadFinished(false);
    if (m_background)
        m_quit(1);
}

void UpdateMain::failDownload(const QString& reason, bool offerPage)
{
    m_lastError = reason;
    emit downloadFinished(false);
    qWarning().noquote() << "failed" << reason;
    if (m_background) {
        // Nobody is there to close a box: the failure stays in the log,
        // and the next run may try again.
        m_quit(1);
        return;
    }
    showFailure(reason);
    if (!offerPage)
        return;
    // The page to download the update by hand is a setting; with none
    // set, the failure box alone tells the user what to do.
    if (!m_downloadPage.isEmpty())
        ui()->openUrl(QUrl(m_downloadPage));
    else
        qDebug() << "no download page set; no browser opened";
}

void UpdateMain::showFailure(const QString& reason)
{
    ui()->critical(tr("error"), tr("The upgrade failed, please go to the official website to download again"), reason,
                   tr("OK"));
}

void UpdateMain::onStartDown()
{
    m_lastError.clear();
    QString reason;
    if (!authorize(&reason)) {
        refuse(reason);
        return;
    }
    if (m_isDown) {
        const QString name = lastPathPart(m_downUrl);
        if (!isPlainComponent(name)) {
            refuse(tr("the package has no file name"));
            return;
        }
        m_packagePath = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QLatin1Char('/') + name;
        qDebug().noquote() << "down file:" << m_packagePath;
        makeParentDir(m_packagePath);
        m_packageDownloader->setTransferTimeout(m_transferTimeout);
        m_packageDownloader->setMaxBytes(m_packageSize > 0 ? m_packageSize : UpdateDownloader::kDefaultMaxBytes);
        m_packageDownloader->download(m_downUrl, m_packagePath, false);
        return;
    }
    removeDir(m_updateDir);
    m_fileIndex = 0;
    m_doneBytes = 0;
    downFiles();
}

void UpdateMain::downFiles()
{
    if (m_fileIndex < m_fileList.size()) {
        const QVariantMap entry = m_fileList.at(m_fileIndex).toMap();
        auto* downloader = new UpdateDownloader(this);
        downloader->setTransferTimeout(m_transferTimeout);
        // Each file may bring exactly the bytes the signed list gives it.
        downloader->setMaxBytes(entry.value(QStringLiteral("size")).toLongLong());
        connect(downloader, &UpdateDownloader::downloadProgress, this, &UpdateMain::onDownOneloadProgress);
        connect(downloader, &UpdateDownloader::finished, this, &UpdateMain::onDownOneFinished);
        downloader->setProperty("data", entry);
        const QString target = m_updateDir + QLatin1Char('/') + entry.value(QStringLiteral("path")).toString();
        makeParentDir(target);
        qDebug().noquote() << "down:" << entry.value(QStringLiteral("url")).toString() << target;
        downloader->download(entry.value(QStringLiteral("url")).toString(), target, false);
        return;
    }
    if (checkUpdateFiles()) {
        setNeedUpdate(true, true);
        emit downloadFinished(true);
        if (m_background)
            m_quit(0);
        return;
    }
    failDownload(tr("a downloaded file differs from the signed list"), true);
}

void UpdateMain::onDownOneFinished(QByteArray data, QString error)
{
    Q_UNUSED(data);
    auto* downloader = qobject_cast<UpdateDownloader*>(sender());
    const QVariantMap entry = downloader ? downloader->property("data").toMap() : QVariantMap();
    if (downloader)
        downloader->deleteLater();
    if (!error.isEmpty()) {
        failDownload(entry.value(QStringLiteral("path")).toString() + QStringLiteral(": ") + error, false);
        return;
    }
    m_fileIndex += 1;
    m_doneBytes += entry.value(QStringLiteral("size")).toLongLong();
    downFiles();
}

void UpdateMain::onDownOneloadProgress(qint64 bytesReceived, qint64 bytesTotal)
{
    Q_UNUSED(bytesTotal);
    emit downloadPercent(m_doneBytes + bytesReceived, fileListProgressTotal(m_totalSize));
}

void UpdateMain::onDownloadProgress(qint64 bytesReceived, qint64 bytesTotal)
{
    emit downloadPercent(bytesReceived, bytesTotal);
}

void UpdateMain::onDownFinished(QByteArray data, QString error)
{
    Q_UNUSED(data);
    qDebug().noquote() << "down finished:" << error;
    if (!error.isEmpty()) {
        if (m_background)
            m_quit(1);
        qWarning().noquote() << "down update error:" << error;
        m_lastError = error;
        emit downloadFinished(false);
        return;
    }
    setNeedUpdate(m_background, false);
    if (m_settings)
        m_settings->sync();
    emit downloadFinished(true);
    if (m_background)
        m_quit(0);
}

void UpdateMain::onCheckProgress(qint64 bytesChecked, qint64 bytesTotal)
{
    emit downloadPercent(checkProgressValue(bytesChecked, bytesTotal), bytesTotal);
}

void UpdateMain::onCheckedFinished(bool result)
{
    qDebug() << "onCheckedFinished" << result;
    if (result) {
        m_quit(0);
        startPackage(m_packagePath);
    } else if (m_background) {
        m_quit(1);
    }
}

void UpdateMain::onCancelDown()
{
    m_packageDownloader->abort();
    if (m_checker->isRunning())
        m_checker->quit();
}

void UpdateMain::onFinishedDown() {}

QByteArray UpdateMain::getFileMd5(const QString& path)
{
    const QByteArray digest = fileMd5Hex(path);
    if (digest.isEmpty())
        qWarning() << "file open error.";
    return digest;
}

bool UpdateMain::checkUpdateFiles()
{
    for (const QVariant& v : qAsConst(m_fileList)) {
        const QVariantMap entry = v.toMap();
        const QString path = m_updateDir + QLatin1Char('/') + entry.value(QStringLiteral("path")).toString();
        const QFileInfo info(path);
        const QString digest = info.isFile() ? QString::fromLatin1(getFileMd5(path)) : QString();
        const QString expected = entry.value(QStringLiteral("md5")).toString();
        const bool ok = info.isFile() && info.size() == entry.value(QStringLiteral("size")).toLongLong() &&
                        digest == expected;
        qDebug().noquote() << "file:" << path << ok << digest << expected;
        if (!ok)
            return false;
    }
    return true;
}

bool UpdateMain::removeDir(const QString& path)
{
    if (!QFileInfo(path).isDir())
        return true;
    QStringList folders{path};
    for (int i = 0; i < folders.size(); ++i) {
        const QFileInfoList entries = QDir(folders.at(i)).entryInfoList(
            QDir::Files | QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QFileInfo& e : entries) {
            // A link is removed itself; what it points to is left alone.
            if (e.isDir() && !e.isSymLink()) {
                folders.append(e.absoluteFilePath());
            } else if (!QFile::remove(e.absoluteFilePath())) {
                return false;
            }
        }
    }
    for (int i = folders.size() - 1; i >= 0; --i) {
        if (!QDir().rmdir(folders.at(i)))
            return false;
    }
    return true;
}

bool UpdateMain::deleteFiles()
{
    bool ok = true;
    for (const QVariant& v : qAsConst(m_deleteList)) {
        const QString path = v.toMap().value(QStringLiteral("path")).toString();
        if (path == QLatin1String(kUpdaterProgram) || path == UpdateInstall::backupFolderName())
            continue;
        ok = m_install && m_install->remove(path);
        qDebug().noquote() << "file:" << (m_configDir + QLatin1Char('/') + path) << ok;
        if (!ok)
            return false;
    }
    return ok;
}

bool UpdateMain::moveUpdateFiles()
{
    for (const QVariant& v : qAsConst(m_fileList)) {
        const QVariantMap entry = v.toMap();
        const QString path = entry.value(QStringLiteral("path")).toString();
        // The updater replaces no running copy of itself, and the client's
        // start parameters never come from a download.
        if (path == QLatin1String(kUpdaterProgram) || path == QLatin1String(".client"))
            continue;
        const bool ok = m_install && m_install->place(path, entry.value(QStringLiteral("md5")).toString(),
                                                      entry.value(QStringLiteral("size")).toLongLong());
        qDebug().noquote() << "source:" << (m_updateDir + QLatin1Char('/') + path) << "dest:"
                           << (m_configDir + QLatin1Char('/') + path) << ok;
        if (!ok)
            return false;
    }
    return true;
}

bool UpdateMain::stopClient(const QString& clientPath)
{
    const QString client = QFileInfo(clientPath).canonicalFilePath();
    if (client.isEmpty())
        return true;
    if (!m_processes)
        m_processes = platform::ProcessTable::create();
    for (int round = 0;; ++round) {
        std::vector<platform::ProcessInfo> list;
        m_processes->snapshot(list);
        std::vector<long> running;
        for (const auto& p : list) {
            if (p.pid != m_processes->currentPid() && p.uid == m_processes->currentUid() &&
                QString::fromStdString(p.path) == client)
                running.push_back(p.pid);
        }
        if (running.empty())
            return true;
        if (round >= 10) {
            qWarning() << "the client still runs; installing anyway";
            return false;
        }
        bool terminated = false;
        for (long pid : running)
            terminated = m_processes->terminate(pid) || terminated;
        qDebug() << "terminate client:" << terminated;
        m_wait(200);
    }
}

void UpdateMain::restartClient(const QString& clientPath)
{
    QStringList args;
    QFile params(m_configDir + QStringLiteral("/.client"));
    if (params.exists() && params.open(QIODevice::ReadOnly))
        args = QProcess::splitCommand(QString::fromUtf8(params.readAll()).trimmed());
    const bool started = m_startProgram(clientPath, args, m_configDir);
    qDebug().noquote() << "restart client:" << clientPath << args << started;
}

bool UpdateMain::startUpdate()
{
    // One install at a time: a second one started while the first waits
    // for the client would empty the first one's backup.
    if (m_install) {
        qWarning() << "install refused: an install runs already";
        return false;
    }
    const QString client = m_configDir + QLatin1Char('/') + QLatin1String(kUpdateClientProgram);
    if (!m_exeName.isEmpty() && m_exeName != QLatin1String(kUpdateClientProgram))
        qDebug().noquote() << "exeName" << m_exeName << "is not taken; the client is" << client;
    m_lastError.clear();

    QString reason;
    if (!authorize(&reason) ) {
        m_lastError = reason;
        qWarning().noquote() << "install refused:" << m_refusal;
        showFailure(reason);
        return false;
    }
    if (!checkUpdateFiles()) {
        m_lastError = tr("a downloaded file differs from the signed list");
        qWarning().noquote() << "install refused: a downloaded file differs from the signed list";
        showFailure(m_lastError);
        return false;
    }

    m_install = std::make_unique<UpdateInstall>(m_configDir, m_updateDir);
    stopClient(client);
    if (m_installRename)
        m_install->setRename(m_installRename);
    const bool ok = m_install->begin() && deleteFiles() && moveUpdateFiles();
    if (ok) {
        m_install->commit();
        setNeedUpdate(false, false);
        qDebug() << "install done";
    } else {
        m_lastError = m_install->error();
        m_install->rollback();
        qWarning().noquote() << "failed" << m_lastError;
    }
    m_install.reset();
    restartClient(client);
    if (!ok)
        showFailure(m_lastError);
    return ok;
}

bool UpdateMain::startPackage(const QString& path)
{
    QString reason;
    if (!authorize(&reason)) {
        m_lastError = reason;
        showFailure(reason);
        return false;
    }
    const QString actual = QString::fromLatin1(fileSha256Hex(path));
    if (path.isEmpty() || actual != m_packageSha256) {
        m_lastError = tr("the package differs from the signed one");
        qWarning().noquote() << "package refused:" << path << actual << m_packageSha256;
        showFailure(m_lastError);
        return false;
    }
    QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner);
    const bool started = m_startProgram(path, QStringList(), QFileInfo(path).absolutePath());
    qDebug().noquote() << "start package:" << path << started;
    return true;
}

void UpdateMain::runUpdate()
{
    if (m_isDown) {
        qDebug() << "run update";
        if (!startPackage(m_packagePath))
            return;
        m_endProcess(0);
        return;
    }
    if (m_installInProcess) {
        startUpdate();
        return;
    }
    const QString updater = m_configDir + QLatin1Char('/') + QLatin1String(kUpdaterProgram);
    if (m_startProgram(updater, QStringList(), m_configDir)) {
        m_endProcess(0);
        return;
    }
    ui()->information(QCoreApplication::translate("QObject", "Warm Remind"),
                      QCoreApplication::translate(
                          "QObject", "The respect customer, need administrator privileges to run the upgrade process"),
                      QCoreApplication::translate("QObject", "OK"));
}
