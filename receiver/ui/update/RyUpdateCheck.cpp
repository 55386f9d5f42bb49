#include "RyUpdateCheck.h"

#include "UpdateMain.h"

#include <QDebug>

RyUpdateCheck::RyUpdateCheck(RyUpdateOptions options, QObject* parent)
    : QObject(parent), m_options(std::move(options))
{
    // Before the first controller loads its translation from them.
    ryUpdateInitResources();
}

RyUpdateCheck::~RyUpdateCheck() = default;

void RyUpdateCheck::checkForUpdate()
{
    if (!m_main) {
        m_main = new UpdateMain(this);
        m_options.apply(m_main);
        m_main->setConfigDir(m_options.folder());
        connect(m_main, &UpdateMain::updateInfo, this, &RyUpdateCheck::onUpdateInfo, Qt::QueuedConnection);
    }
    if (!m_options.hasService()) {
        qDebug() << "checkForUpdate ==========" << "no update service set";
        return;
    }
    m_main->requestUpdateInfo(QString::fromLatin1(kProductId), kVersionCode, QString(), QString());
}

void RyUpdateCheck::onUpdateInfo()
{
    m_hasUpdate = m_main->isNeedUpdate();
    qDebug() << "checkForUpdate ==========" << m_hasUpdate;
    emit updateInfoChanged(m_hasUpdate, QString::fromLatin1(kShownVersion));
}
