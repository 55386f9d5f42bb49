#include "MainWidget.h"
#include "ui_MainWidget.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>

#include <type_traits>
#include <utility>

#include "AutoStart.h"
#include "NcFramelessHelper.h"
#include "NcWindowPlace.h"
#include "RyAirAboutWidget.h"
#include "RyAirCodeWidget.h"
#include "RyAirDocumentOpener.h"
#include "RyAirFileListWidget.h"
#include "RyAirHttp.h"
#include "RyAirObject.h"
#include "RyAirPicListWidget.h"
#include "RyAirSettingWidget.h"
#include "RyAshWidget.h"
#include "RyFloatTip.h"
#include "RyNoticeManager.h"
#include "RyPresenceNotices.h"
#include "RyHomeWidget.h"
#include "RyKeepClear.h"
#include "RyMessageDialog.h"
#include "RyOpaqueLook.h"
#include "RyRestoreStrip.h"
#include "RySenderName.h"
#include "RyWindowStack.h"

namespace {

const char* const kFileButtonNormal =
    "#mFileBtn{border:0px;image: url(:/img/file.svg);}#mFileBtn:pressed{image: url(:/img/file_press.svg);}";
const char* const kFileButtonUpload =
    "#mFileBtn{border:0px;image: url(:/img/file_upload.svg);}#mFileBtn:pressed{image: url(:/img/file_upload.svg);}";
const char* const kFrameGuideClosed = "#frame{image: url(:/img/redback2.png);}";
const char* const kFrameGuideOpen = "#frame{image: url(:/img/redbackup2.png);}";
const char* const kAutoRunArguments = "AutoRun";

QString programBaseName()
{
    return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
}

}  // namespace

// At file scope: the macro declares the resource's initialiser.
static void initMainWindowResources()
{
    Q_INIT_RESOURCE(mainwindow);
}

MainWidget::MainWidget(QWidget* parent) : QWidget(parent), ui(new Ui::MainWidget)
{
    initMainWindowResources();
    m_filesFolder = QStandardPaths::writableLocation(QStandardPaths::DataLocation) + QStringLiteral("/files");
    m_autoStart = platform::AutoStart::create(programBaseName());

    // 1. Form, frameless helper, translucent background.
    ui->setupUi(this);
    auto* helper = new NcFramelessHelper(this);
    helper->setMovable(true);
    helper->setResizable(false);
    helper->attach(this);
    setAttribute(Qt::WA_TranslucentBackground, true);
    // Without a compositor: the rounded window cut to its face, and what
    // lies under it beyond. Its shadow would show as a black band there
    // (the X server shows its faint black as black), so none of it stays.
    RyOpaqueLook::cutToPainted(this, 128);

    // 2. Pages: home, about, file list, picture list; the popup apart.
    m_home = new RyHomeWidget(this);
    ui->stackedWidget->addWidget(m_home);
    ui->stackedWidget->setCurrentWidget(m_home);
    m_about = new RyAirAboutWidget(this);
    ui->stackedWidget->addWidget(m_about);
    m_settings = new RyAirSettingWidget(this);
    m_settings->hide();
    // Open, it moves with the window (which steps aside for a bigger code
    // window), so that it stays under its button.
    NcWindowPlace::followMoves(m_settings, this);
    m_fileList = new RyAirFileListWidget(this);
    ui->stackedWidget->addWidget(m_fileList);
    m_picList = new RyAirPicListWidget(this);
    m_picList->setFilesRoot(m_filesFolder);
    ui->stackedWidget->addWidget(m_picList);

    // 3.
    m_recheck = new QTimer(this);
    m_recheck->setSingleShot(true);
    connect(m_recheck, &QTimer::timeout, this, &MainWidget::recheckNetwork);
    m_pictureBurst = new QTimer(this);
    m_pictureBurst->setSingleShot(true);

    // 4. What the pages and the popup ask for.
    connect(m_settings, &RyAirSettingWidget::aboutClicked, this, [this] { showPage(m_about); });
    connect(m_settings, &RyAirSettingWidget::updateConnectCode, this, [this](int minute) {
        if (!m_hub)
            return;
        m_hub->changeFreshCodeTime(minute);
        emit updateConnectTimeChanged(minute);
    });
    connect(m_settings, &RyAirSettingWidget::selfStart, this, &MainWidget::writeAutoRun);
    connect(m_settings, &RyAirSettingWidget::codeWidgetSizeChanged, this,
            [this](bool isMax, const QString& flag, bool isClose) {
                if (m_codeWidget) {
                    if (isClose) {
                        m_codeWidget->hide();
                    } else {
                        m_codeWidget->show();
                        m_codeWidget->setLarge(isMax);
                    }
                }
                emit codeWidgetChanged(flag);
            });
    connect(m_about, &RyAirAboutWidget::backHome, this, [this] { showPage(m_home); });
    connect(m_fileList, &RyAirFileListWidget::backHome, this, [this] { showPage(m_home); });
    connect(m_picList, &RyAirPicListWidget::backHome, this, [this] { showPage(m_home); });
    connect(m_about, &RyAirAboutWidget::updateProgram, this, &MainWidget::updateProgram);
    connect(m_fileList, &RyAirFileListWidget::showAshWidget, this, &MainWidget::showAsh);
    connect(m_fileList, &RyAirFileListWidget::hideAshWidget, this, &MainWidget::hideAsh);
    connect(m_home, &RyHomeWidget::showGuideWidget, this, [this] { setGuideBackground(true); });
    connect(m_home, &RyHomeWidget::hideGuideWidget, this, [this] { setGuideBackground(false); });

    // 5. Dim overlay and the floating code window (a window of its own).
    m_ash = new RyAshWidget(this);
    m_ash->setObjectName(QStringLiteral("ashWidget"));
    m_ash->setWindowFlags(m_ash->windowFlags() | Qt::FramelessWindowHint);
    m_ash->hide();
    m_codeWidget = new RyAirCodeWidget(nullptr);
    connect(m_codeWidget, &RyAirCodeWidget::showServer, this, [this] {
        showNormal();
        RyWindowStack::raise(this);
    });

    // The window opens in the middle of the primary screen. Its title bar
    // stays clear of the code window and the restore strip, which stay on
    // top of it: on a short screen (1280 x 720) the code would lie over
    // the minimise and close buttons, so the window steps down or aside.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    RyKeepClear::keepClear(ui->widget_2);
    // Minimised, it stays within reach: the strip beside the code window
    // brings it back, also where no taskbar would.
    RyRestoreStrip::setAnchor(m_codeWidget);
    RyRestoreStrip::setEntry(this, tr("Show main window"));

    // What the room must always be able to read: no notice lies over the
    // code, the line that asks for it, the QR code or the floating code.
    // Nor over a control of the home page (the help "?" among them), which
    // the room must be able to reach while a join is told; a little space
    // is enough, so that the help text stays right under its button.
    RyNoticeManager* notices = RyNoticeManager::of(this);
    for (QAbstractButton* control : m_home->findChildren<QAbstractButton*>())
        notices->keepClear(control, 2);
    for (const char* part : {"connectCodeWidget", "titlelabel", "codelabel", "connectCodeBtn"})
        if (auto* w = m_home->findChild<QWidget*>(QString::fromLatin1(part)))
            notices->keepClear(w);
    notices->keepClear(m_codeWidget);
    m_presenceNotices = new RyPresenceNotices(this, &MainWidget::presenceSummary);
}

MainWidget::~MainWidget()
{
    delete m_codeWidget;
    delete ui;
}

void MainWidget::setFilesFolder(const QString& folder)
{
    m_filesFolder = folder;
    m_picList->setFilesRoot(folder);
}

void MainWidget::setAutoStart(std::unique_ptr<platform::AutoStart> autoStart)
{
    m_autoStart = std::move(autoStart);
}

QWidget* MainWidget::currentPage() const
{
    return ui->stackedWidget->currentWidget();
}

void MainWidget::showPage(QWidget* page)
{
    ui->stackedWidget->setCurrentWidget(page);
}

void MainWidget::setFileButtonUploading(bool uploading)
{
    m_uploading = uploading;
    // Every command 10 and 16 sets it and resets it in one go: the look
    // follows once control is back in the event loop, and a style sheet is
    // parsed only when the look changes.
    if (m_fileButtonRestyle)
        return;
    m_fileButtonRestyle = true;
    QTimer::singleShot(0, this, [this] {
        m_fileButtonRestyle = false;
        if (m_fileButtonStyled && m_styledUploading == m_uploading)
            return;
        m_fileButtonStyled = true;
        m_styledUploading = m_uploading;
        ui->mFileBtn->setStyleSheet(QString::fromLatin1(m_uploading ? kFileButtonUpload : kFileButtonNormal));
    });
}

void MainWidget::setGuideBackground(bool open)
{
    m_guideOpen = open;
    ui->frame->setStyleSheet(QString::fromLatin1(open ? kFrameGuideOpen : kFrameGuideClosed));
}

// ---- the hub ----

void MainWidget::showNetworkInfo()
{
    const NetworkAdapterInfo adapter = m_hub->networkAdapter();
    m_home->setNetworkInfo(adapter.wireless, QString::fromStdString(adapter.name));
}

void MainWidget::setAirObject(RyAirObject* hub)
{
    // 1.
    m_hub = hub;
    connect(hub, &RyAirObject::networkChanged, this, &MainWidget::onNetworkChanged);

    // 2. - 3.
    const QString code = hub->code();
    m_home->setCode(code);
    showNetworkInfo();
    // Without a network, and until the receiver has logged in to its
    // signalling server, no sender could use the code: the disconnected view.
    if (hub->networkAdapter().ip.empty() || !hub->signallingOnline()) {
        showOfflineReason();
        m_home->setNetworkState(false);
    }
    m_codeWidget->setCode(code);
    m_codeWidget->setUsable(hub->signallingOnline());

    // 4.
    connect(hub, &RyAirObject::codeChanged, this, [this](const QString& newCode) {
        m_codeWidget->setCode(newCode);
        m_home->setCode(m_hub->code());
        m_home->setConnectInfo(m_hub->code());
    });
    connect(hub, &RyAirObject::userConnectedChanged, this,
            [this](const QString& userId, const QString& nickName, bool connected) {
                announcePresence(userId, nickName, connected);
            });
    connect(hub, &RyAirObject::receivedFilesRemoved, this, [this](const QStringList& paths) {
        m_picList->removeFiles(paths);
        m_fileList->removeFiles(paths);
    });
    // Who is connected decides whose pictures and files give way first when
    // the pages are full.
    connect(hub, &RyAirObject::userConnectedChanged, this,
            [this](const QString& userId, const QString&, bool connected) {
                m_picList->setSenderPresent(userId, connected);
                m_fileList->setSenderPresent(userId, connected);
            });
    connect(hub, &RyAirObject::airPixmap, this,
            [this](const QString& userId, const QString& nickName, const QVariantList& info) {
                setFileButtonUploading(false);
                m_fileList->setFileInfo(userId, nickName, info);
                // A flood of commands 10 brings the window forward once.
                if (!m_pictureBurst->isActive()) {
                    qDebug() << "airPixmap ========== main window brought forward";
                    if (isMinimized())
                        showNormal();
                    // Forward over the wall too, where no window manager
                    // raises the window it activates.
                    RyWindowStack::raise(this);
                    activateWindow();
                }
                m_pictureBurst->start(kPictureBurstMs);
                showPage(m_picList);
                m_picList->addPictures(userId, nickName, info);
            });
    connect(hub, &RyAirObject::airDocuments, this,
            [this](const QString& userId, const QString& nickName, const QVariantList& info) {
                setFileButtonUploading(false);
                m_fileList->setFileInfo(userId, nickName, info);
                m_fileList->loadFiles(m_filesFolder + QLatin1Char('/'));
            });
    connect(hub, &RyAirObject::startUploadFiles, this, [this] { setFileButtonUploading(true); });
    connect(hub, &RyAirObject::airOpenDocument, this,
            [this](const QString& userId, const QString&, const QString& file) {
                // Only a document the sender itself uploaded is handed to
                // the desktop; anything else is refused (and logged there).
                // One the desktop cannot open is told on this window. The
                // sender's answer says whether the line took it.
                const auto asked = RyAirDocumentOpener::ask(m_filesFolder, userId, file, this);
                m_hub->protocol()->setOpenDocumentBusy(asked == RyAirDocumentOpener::Asked::Busy);
            });
    // A sender that leaves takes its place in the line of documents to open.
    connect(hub, &RyAirObject::userConnectedChanged, this, [](const QString& userId, const QString&, bool connected) {
        if (!connected)
            RyAirDocumentOpener::forgetSender(userId);
    });
    connect(hub, &RyAirObject::networkConnection, this, [this] {
        m_recheck->stop();
        showOfflineReason();
        m_home->setNetworkState(m_hub->signallingOnline());
        m_home->setCode(m_hub->code());
        showNetworkInfo();
        m_home->setConnectInfo(m_hub->code());
    });
    connect(hub, &RyAirObject::networkDisconnection, this, [this] {
        m_home->setOfflineReason(RyHomeWidget::OfflineReason::Network);
        m_home->setNetworkState(false);
        m_recheck->start(kRecheckMs);
    });
    connect(hub, &RyAirObject::signallingTakenPortChanged, this, &MainWidget::showOfflineReason);
    connect(hub, &RyAirObject::signallingChanged, this, [this](bool online) {
        const bool connected = online && !m_hub->networkAdapter().ip.empty();
        qDebug() << "home ==========" << (connected ? "connected view" : "disconnected view");
        // A code no sender can use is not offered: not on the page, not in
        // the code window, which say that the receiver is connecting.
        m_codeWidget->setUsable(online);
        showOfflineReason();
        m_home->setNetworkState(connected);
        if (connected) {
            m_home->setCode(m_hub->code());
            showNetworkInfo();
            m_home->setConnectInfo(m_hub->code());
        }
    });

    m_codeWidget->showAtTopRight();
    m_home->setConnectInfo(code);
    m_home->setDeviceName(hub->deviceName());
}

void MainWidget::showOfflineReason()
{
    // The LAN when it is down; else the receiver's own server while it is
    // not logged in there.
    using Reason = RyHomeWidget::OfflineReason;
    if (m_hub->networkAdapter().ip.empty() || m_hub->signallingOnline()) {
        m_home->setOfflineReason(Reason::Network);
    } else if (m_hub->signallingTakenPort() != 0) {
        // Another program holds a port our server needs: say which.
        m_home->setTakenPort(m_hub->signallingTakenTransport(), m_hub->signallingTakenPort());
        m_home->setOfflineReason(Reason::PortTaken);
    } else {
        m_home->setOfflineReason(m_hub->signallingReconnecting() ? Reason::ServerReconnecting
                                                                 : Reason::ServerConnecting);
    }
}

void MainWidget::onNetworkChanged()
{
    if (!m_hub)
        return;
    showNetworkInfo();
    m_home->setConnectInfo(m_hub->code());
}

void MainWidget::refreshHubNetwork()
{
    m_hub->updateNetwork();
}

void MainWidget::recheckNetwork()
{
    if (!m_hub)
        return;
    refreshHubNetwork();
    showOfflineReason();
    if (!m_hub->networkAdapter().ip.empty() && m_hub->signallingOnline()) {
        m_home->setNetworkState(true);
        m_home->setCode(m_hub->code());
        showNetworkInfo();
    }
}

QString MainWidget::presenceSummary(int joined, int left)
{
    if (joined > 0 && left > 0)
        return tr("%1 connected, %2 left").arg(joined).arg(left);
    if (joined > 0)
        return tr("%1 connected").arg(joined);
    return tr("%1 left").arg(left);
}

void MainWidget::announcePresence(const QString& userId, const QString& nickName, bool connected)
{
    // The room hears of changes only: a sender whose session is renewed
    // while it is connected, or that leaves once more, is not told again.
    if (connected == m_present.contains(userId))
        return;
    if (connected)
        m_present.insert(userId);
    else
        m_present.remove(userId);
    // Centred under the file button, 10 px below it.
    const QPoint anchor = ui->mFileBtn->mapTo(this, ui->mFileBtn->rect().bottomLeft()) + QPoint(0, 10);
    // The name in a run of its own, one line of at most kToastNameWidth
    // pixels in the toasts' font; by the sender's id when it shows nothing.
    QFont font(QStringLiteral("PingFang SC"));
    font.setPixelSize(14);
    const QString name = RySenderName::fitted(nickName, userId, QFontMetrics(font), kToastNameWidth);
    m_presenceNotices->announce(name + (connected ? tr("Connected") : tr("Leave")), userId, connected, anchor.x(),
                                anchor.y(), this, kToastMs);
}

// ---- what the controller hands over ----

void MainWidget::showAsh()
{
    m_ash->setFixedSize(800, 600);
    m_ash->move(10, 10);
    m_ash->raise();
    m_ash->show();
}

void MainWidget::hideAsh()
{
    m_ash->hide();
}

void MainWidget::setCodeWidgetSize(const QString& flag)
{
    m_settings->setCodeWidgetSize(flag);
}

void MainWidget::setUpdateConnectTime(int minute)
{
    m_settings->setUpdateTime(minute);
    if (m_hub)
        m_hub->changeFreshCodeTime(minute);
}

void MainWidget::setUpdateInfo(bool hasUpdate, const QString& version)
{
    m_about->setUpdateInfo(hasUpdate, version);
}

void MainWidget::updateAutoRunState(bool)
{
    m_settings->setSelfStart(hasAutoRun());
}

void MainWidget::restorePage(bool downloaded)
{
    if (downloaded)
        return;
    showPage(m_home);
    m_home->setNetworkState(false);
}

// ---- start with the session ----

void MainWidget::writeAutoRun(bool isStart)
{
    if (m_autoStart) {
        const bool ok = isStart ? m_autoStart->registerProgram(QCoreApplication::applicationFilePath(),
                                                               QString::fromLatin1(kAutoRunArguments))
                                : m_autoStart->unregister();
        if (!ok)
            qWarning() << "writeAutoRun ==========" << isStart << "not written";
    }
    emit selfStartChanged(isStart);
}

bool MainWidget::hasAutoRun() const
{
    return m_autoStart && m_autoStart->isRegistered();
}

// ---- title bar ----

void MainWidget::on_mCloseBtn_clicked()
{
    const int answer = RyMessageDialog::showMessage(tr("Delete files after launch, whether to continue?"),
                                                    tr("title"), this, true, false);
    if (answer != 1)
        return;
    QDir files(m_filesFolder);
    if (files.exists() && !files.removeRecursively())
        qWarning() << "on_mCloseBtn_clicked ==========" << "files not all removed" << m_filesFolder;
    close();
}

void MainWidget::on_mMinBtn_clicked()
{
    RyWindowStack::minimize(this);
}

void MainWidget::on_mSettingBtn_clicked()
{
    const QRect close = ui->mCloseBtn->geometry();
    const QRect setting = ui->mSettingBtn->geometry();
    const QPoint at(close.x() + close.width() - m_settings->width(), setting.y() + setting.height() + 20);
    // From where the window really stands: Qt's own idea of that can be
    // stale under a window manager.
    const QPoint real = NcWindowPlace::topLeftOnScreen(this);
    if (real != geometry().topLeft())
        qDebug() << "main window ========== Qt has it at" << geometry().topLeft() << ", the display at" << real;
    m_settings->move(NcWindowPlace::mapToScreen(this, at));
    m_settings->setVisible(!m_settings->isVisible());
}

void MainWidget::on_mFileBtn_clicked()
{
    m_fileList->loadFiles(m_filesFolder + QLatin1Char('/'));
    showPage(m_fileList);
}

void MainWidget::closeEvent(QCloseEvent* event)
{
    // However the window is closed, the program ends.
    event->accept();
    QCoreApplication::quit();
}
