#include "RyUpdateCheck.h"

#include "UpdateMain.h"

#include <QDebug>

RyUpdateCheck::RyUpdateCheck(RyUpdateOptions options, QObject* parent)
    : QObject(parent), m_options(std::move(options))
{
    // Before the first controller loads its translation from them.
    ryUpdateInitResources();
    // checkEnded may cross threads or be recorded by its name.
    qRegisterMetaType<RyUpdateCheck::Result>();
}

RyUpdateCheck::~RyUpdateCheck() = default;

void RyUpdateCheck::checkForUpdate()
{
    if (!m_main) {
        m_main = new UpdateMain(this);
        m_options.apply(m_main);
        m_main->setConfigDir(m_options.folder());
        connect(m_main, &UpdateMain::updateInfo, this, &RyUpdateCheck::onUpdateInfo, Qt::QueuedConnection);
        // Every check's end, answered or not; an answer's updateInfo comes
        // right after it, queued behind it.
        connect(m_main, &UpdateMain::checkState, this, &RyUpdateCheck::onCheckState, Qt::QueuedConnection);
    }
    if (!m_options.hasService()) {
        qDebug() << "checkForUpdate ==========" << "no update service set";
        return;
    }
    if (isChecking()) {
        qDebug() << "checkForUpdate ==========" << "a check is on its way already";
        return;
    }
    m_main->requestUpdateInfo(QString::fromLatin1(kProductId), kVersionCode, QString(), QString());
}

bool RyUpdateCheck::isChecking() const
{
    return m_main && m_main->lastCheck() == UpdateMain::CheckOutcome::Pending;
}

void RyUpdateCheck::onUpdateInfo()
{
    m_hasUpdate = m_main->isNeedUpdate();
    qDebug() << "checkForUpdate ==========" << m_hasUpdate;
    emit updateInfoChanged(m_hasUpdate, QString::fromLatin1(kShownVersion));
    emit checkEnded(Result::Answered);
}

void RyUpdateCheck::onCheckState()
{
    switch (m_main->lastCheck()) {
    case UpdateMain::CheckOutcome::Refused:
        qDebug() << "checkForUpdate ==========" << "refused by the update service";
        emit checkEnded(Result::Refused);
        break;
    case UpdateMain::CheckOutcome::Unreachable:
        qDebug() << "checkForUpdate ==========" << "update service not reached";
        emit checkEnded(Result::Unreachable);
        break;
    default:
        // Answered: its updateInfo follows and ends it.
        break;
    }
}
