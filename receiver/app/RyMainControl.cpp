#include "RyMainControl.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>
#include <QTimer>

#include <cstdio>

#include "AutoStart.h"
#include "COption.h"
#include "MainWidget.h"
#include "ReceiverSettings.h"
#include "RyAirAboutWidget.h"
#include "RyAirInterNetWorkManager.h"
#include "RyAirInput.h"
#include "RyAirInputLink.h"
#include "RyCastOutMark.h"
#include "RyControlBadge.h"
#include "RyHomeWidget.h"
#include "RyUpdateFlow.h"
#include "RyVideoItem.h"
#include "RyVideoLayouts.h"
#include "RyWindowStack.h"
#include "VisorraStartWidget.h"

RyMainControl::RyMainControl(QObject* parent) : RyMainControl(Setup(), parent) {}

RyMainControl::RyMainControl(Setup setup, QObject* parent) : QObject(parent)
{
    construct(std::move(setup));
}

RyMainControl::~RyMainControl()
{
    // The hub first: it tells the room it leaves, stops its server and ends
    // the casts, whose decoding threads hand frames straight to the wall.
    // The windows have no parent and go after it.
    delete m_hub;
    m_hub = nullptr;
    delete m_mainWindow;
    delete m_wall;
    RyVideoItem::setInputLink(nullptr);
    delete m_splash;
    delete m_castOutMark;
    delete m_badge;
}

void RyMainControl::construct(Setup setup)
{
    m_settingsPath =
        setup.hub.settingsPath.isEmpty() ? COption::settingsFilePath() : setup.hub.settingsPath;
    m_autoStart = setup.autoStart
        ? std::move(setup.autoStart)
        : platform::AutoStart::create(QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName());
    const QString filesDir = setup.hub.filesDir;
    RyAirInput* input = setup.hub.input ? setup.hub.input : RyAirInput::instance();

    // Windows shown later lie above those shown before, with a window
    // manager or without one.
    RyWindowStack::install();

    // 1.
    m_splash = new VisorraStartWidget();
    m_splash->show();

    // 2. - 3. A cell through which the room steers a sender's PC
    // registers with the remote input that the hub hands channel 1 to.
    m_hub = new RyAirObject(std::move(setup.hub), this);
    m_inputLink = std::make_unique<RyAirInputLink>(input);
    RyVideoItem::setInputLink(m_inputLink.get());
    m_wall = new RyVideoLayouts();
    m_wall->setModel(m_hub->videoModel());

    // 4.
    RyAirObject* hub = m_hub;
    RyVideoLayouts* wall = m_wall;
    connect(wall, &RyVideoLayouts::closeAllItems, hub, &RyAirObject::closeAllItems);
    connect(wall, &RyVideoLayouts::sendMediaData, hub, &RyAirObject::sendMediaStatus);
    connect(wall, &RyVideoLayouts::stopMedia, hub, &RyAirObject::sendMediaStop);
    connect(wall, &RyVideoLayouts::closeItem, hub, &RyAirObject::closeItem);
    connect(hub, &RyAirObject::yuvDataChanged, wall, &RyVideoLayouts::setYuvData, Qt::DirectConnection);
    connect(hub, &RyAirObject::airVideo, wall,
            [wall](const QString& userId, const QString&, const QString& path) { wall->playVideo(userId, path); });
    connect(wall, &RyVideoLayouts::existsFullScreenPlayer, hub, &RyAirObject::setExistsFullScreenPlayer);
    connect(wall, &RyVideoLayouts::updateForScreenCount, hub, &RyAirObject::setForScreenCount);
    connect(hub, &RyAirObject::receiveMediaData, wall, &RyVideoLayouts::mediaChanged);
    connect(hub, &RyAirObject::mediaStatus, hub, [hub, wall](const QString& userId, const QString&) {
        hub->replyMediaStatus(userId, wall->mediaStatus(userId));
    });

    // The badge naming the sender that steers this machine.
    m_badge = new RyControlBadge();
    connect(input, &RyAirInput::mouseControllerChanged, m_badge, &RyControlBadge::setController);
    // The mark naming the sender that receives this screen, under the badge.
    m_castOutMark = new RyCastOutMark();
    m_castOutMark->stackBelow(m_badge);
    connect(hub, &RyAirObject::castOutChanged, m_castOutMark, &RyCastOutMark::setReceiver);

    // 5. The session entry follows the settings file.
    COption option(m_settingsPath, nullptr);
    const bool selfStart = settings::selfStart(option);
    if (isAutoRunRegistered() != selfStart)
        setSelfStart(selfStart);

    // The cloud gateway of feedback and of the guide's download link; the
    // guide asks for the link as soon as the home page is built.
    RyAirInterNetWorkManager::instance()->setBaseUrl(settings::cloudGateway(option));

    // 6.
    m_mainWindow = new MainWidget();
    if (!filesDir.isEmpty())
        m_mainWindow->setFilesFolder(filesDir);
    m_mainWindow->setAutoStart(platform::AutoStart::create(
        QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName()));
    m_mainWindow->setAirObject(hub);
    m_mainWindow->updateAutoRunState(isAutoRunRegistered());

    // 7. - 9.
    m_mainWindow->setUpdateConnectTime(settings::updateTime(option));
    m_mainWindow->setCodeWidgetSize(settings::codeWidget(option));
    m_mainWindow->setUpdateInfo(false, QString::fromLatin1(kVersion));
    m_mainWindow->homePage()->setWifiKeyShared(settings::shareWifiKey(option));

    // 10.
    connect(m_mainWindow, &MainWidget::selfStartChanged, this, &RyMainControl::setSelfStart);
    connect(m_mainWindow, &MainWidget::updateConnectTimeChanged, this, [this](int minute) {
        COption(m_settingsPath, nullptr).setValue(settings::kMain, settings::kUpdateTime, minute);
    });
    connect(m_mainWindow, &MainWidget::codeWidgetChanged, this, [this](const QString& flag) {
        COption(m_settingsPath, nullptr).setValue(settings::kMain, settings::kCodeWidget, flag);
    });
    connect(m_mainWindow, &MainWidget::updateProgram, this, &RyMainControl::onUpdateProgram);

    // The code and the upload address also go to standard output, for a
    // receiver started from a terminal.
    connect(hub, &RyAirObject::codeChanged, this, &RyMainControl::printConnectInfo);
    connect(hub, &RyAirObject::networkChanged, this, &RyMainControl::printConnectInfo);
    printConnectInfo();

    // The update check at start, which marks the about page, and the update
    // flow behind its update button (receiver/ui/update). The service's
    // address is the setting [main] updateServiceHost; without it no check
    // is sent. The page for a download by hand is [main] downloadPage;
    // without it no browser is opened.
    RyUpdateOptions update;
    COption updateSettings(m_settingsPath, nullptr);
    update.serviceHost = updateSettings.value(settings::kMain, QStringLiteral("updateServiceHost")).toString();
    update.downloadPage = updateSettings.value(settings::kMain, QStringLiteral("downloadPage")).toString();
    m_updateFlow = new RyUpdateFlow(update, m_mainWindow, this);
    m_mainWindow->aboutPage()->setUpdateServiceSet(update.hasService());
    connect(m_updateFlow, &RyUpdateFlow::updateInfoChanged, m_mainWindow, &MainWidget::setUpdateInfo);
    // The about page's update button asks again, and says how that ended.
    RyAirAboutWidget* about = m_mainWindow->aboutPage();
    connect(about, &RyAirAboutWidget::checkForUpdate, m_updateFlow, &RyUpdateFlow::checkForUpdate);
    connect(m_updateFlow, &RyUpdateFlow::checkEnded, about, [about](RyUpdateCheck::Result result) {
        using Shown = RyAirAboutWidget::CheckResult;
        about->showCheckResult(result == RyUpdateCheck::Result::Answered  ? Shown::Answered
                               : result == RyUpdateCheck::Result::Refused ? Shown::Refused
                                                                          : Shown::Unreachable);
    });
    connect(m_updateFlow, &RyUpdateFlow::showAsh, m_mainWindow, &MainWidget::showAsh);
    connect(m_updateFlow, &RyUpdateFlow::hideAsh, m_mainWindow, &MainWidget::hideAsh);
    connect(m_updateFlow, &RyUpdateFlow::restorePage, m_mainWindow, &MainWidget::restorePage);
    m_updateFlow->checkForUpdate();

    // 11.
    m_splashTimer = new QTimer(this);
    m_splashTimer->setSingleShot(true);
    connect(m_splashTimer, &QTimer::timeout, this, [this] {
        m_splash->hide();
        m_mainWindow->show();
        qDebug() << "splash ==========" << "main window shown";
    });
    m_splashTimer->start(kSplashMs);
}

void RyMainControl::showWindow()
{
    m_mainWindow->showNormal();
    RyWindowStack::raise(m_mainWindow);
    m_mainWindow->activateWindow();
}

void RyMainControl::setSelfStart(bool on)
{
    COption(m_settingsPath, nullptr).setValue(settings::kMain, settings::kSelfStart, on);
    const bool ok = on ? m_autoStart->registerProgram(QCoreApplication::applicationFilePath(),
                                                      QString::fromLatin1(kAutoRunArguments))
                       : m_autoStart->unregister();
    if (!ok)
        qWarning() << "setSelfStart ==========" << on << "not written";
}

bool RyMainControl::isAutoRunRegistered() const
{
    return m_autoStart->isRegistered();
}

void RyMainControl::onUpdateProgram()
{
    m_updateFlow->runUpdateDialog();
}

void RyMainControl::printConnectInfo()
{
    const QString code = m_hub->code();
    const QString ip = QString::fromStdString(m_hub->networkAdapter().ip);
    const QString upload = ip.isEmpty() ? QString()
                                        : QStringLiteral("http://%1:%2/file").arg(ip).arg(RyAirObject::kUploadPort);
    if (code != m_printedCode) {
        m_printedCode = code;
        std::printf("Connection code: %s\n", qPrintable(code));
    }
    if (upload != m_printedUpload) {
        m_printedUpload = upload;
        if (upload.isEmpty())
            std::printf("Upload address: none (no network)\n");
        else
            std::printf("Upload address: %s\n", qPrintable(upload));
    }
    std::fflush(stdout);
}
