#include "RyUpdateFlow.h"

#include "UpdateMain.h"
#include "UpdateProgramDialog.h"
#include "UpdateSystem.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QWidget>

#include <cstdio>

RyUpdateFlow::RyUpdateFlow(RyUpdateOptions options, QWidget* window, QObject* parent)
    : QObject(parent), m_options(std::move(options)), m_window(window)
{
    m_check = new RyUpdateCheck(m_options, this);
    connect(m_check, &RyUpdateCheck::updateInfoChanged, this, &RyUpdateFlow::updateInfoChanged);
    connect(m_check, &RyUpdateCheck::checkEnded, this, &RyUpdateFlow::checkEnded);
}

RyUpdateFlow::~RyUpdateFlow() = default;

void RyUpdateFlow::checkForUpdate()
{
    m_check->checkForUpdate();
}

bool RyUpdateFlow::hasUpdate() const
{
    return m_check->hasUpdate();
}

QString RyUpdateFlow::downloadedUpdaterPath() const
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/update/") +
           downloadFolderName(m_options.folder()) + QLatin1Char('/') + QLatin1String(kUpdaterProgram);
}

void RyUpdateFlow::replaceUpdater()
{
    // A newer updater downloaded with an earlier file list takes the old
    // one's place, as this user and only when it is the one the signed
    // reply lists. It is copied, not moved, so that the download stays
    // complete for the updater's own check before it installs.
    const QString candidate = downloadedUpdaterPath();
    if (!QFileInfo(candidate).isFile())
        return;
    const QString dir = m_options.folder();
    QVariantMap listed;
    for (const QVariant& v : m_flowMain->fileList()) {
        if (v.toMap().value(QStringLiteral("path")).toString() == QLatin1String(kUpdaterProgram))
            listed = v.toMap();
    }
    const QString md5 = listed.value(QStringLiteral("md5")).toString();
    const qint64 size = listed.value(QStringLiteral("size")).toLongLong();
    QString reason;
    if (listed.isEmpty() || !m_flowMain->authorize(&reason) || QFileInfo(candidate).size() != size ||
        QString::fromLatin1(fileMd5Hex(candidate)) != md5) {
        qWarning().noquote() << "downloaded updater left alone, it is not the signed one:" << candidate << reason;
        return;
    }
    if (!ownsFolder(dir)) {
        qWarning().noquote() << "downloaded updater left alone, the program folder belongs to another user:" << dir;
        return;
    }
    const QString target = dir + QLatin1Char('/') + QLatin1String(kUpdaterProgram);
    const QString scratch = target + QStringLiteral(".new");
    QFile::remove(scratch);
    bool ok = QFile::copy(candidate, scratch) && QString::fromLatin1(fileMd5Hex(scratch)) == md5 &&
              QFile::setPermissions(scratch, QFile::permissions(candidate) | QFile::ReadOwner | QFile::WriteOwner |
                                                 QFile::ExeOwner) &&
              std::rename(QFile::encodeName(scratch).constData(), QFile::encodeName(target).constData()) == 0;
    if (!ok)
        QFile::remove(scratch);
    qDebug().noquote() << "replace updater:" << candidate << target << ok;
}

void RyUpdateFlow::runUpdateDialog()
{
    const QString dir = m_options.folder();
    if (!m_flowMain) {
        m_flowMain = new UpdateMain(this);
        m_options.apply(m_flowMain);
    }
    m_flowMain->setConfigDir(dir);
    const bool offered = m_flowMain->isUpdateOffered();
    replaceUpdater();

    if (offered && (m_flowMain->isDownloaded() || m_flowMain->isForceUpdate())) {
        emit showAsh();
        auto* dialog = new UpdateProgramDialog(m_window);
        dialog->setProgramDir(dir);
        m_options.apply(dialog->updateMain());
        dialog->setLogo(2);
        dialog->setForceUpdate(m_flowMain->isForceUpdate());
        dialog->setInfo(m_flowMain->dialogInfo());
        connect(m_flowMain, SIGNAL(updateInfo(int, QString)), dialog, SLOT(onUpdateInfo(int, QString)));
        if (m_options.hasService())
            m_flowMain->requestUpdateInfo(QString::fromLatin1(RyUpdateCheck::kProductId),
                                          RyUpdateCheck::kVersionCode, QString(), QString());
        emit dialogShown(dialog);
        dialog->exec();
        emit hideAsh();
        emit restorePage(dialog->downloadResult());
        disconnect(m_flowMain, SIGNAL(updateInfo(int, QString)), dialog, SLOT(onUpdateInfo(int, QString)));
        delete dialog;
    }
    qDebug() << "updatePrograme====================";
}
