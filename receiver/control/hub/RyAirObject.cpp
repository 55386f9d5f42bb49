// The hub's construction, its exit, the connection code and the network.
#include "RyAirObject.h"

#include <QCoreApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>
#include <QUuid>

#include <cmath>

#include "ConnectionCode.h"
#include "COption.h"
#include "ProcessTable.h"
#include "QtAudioOutput.h"
#include "RtcNetworkDeviceNotify.h"
#include "RyAirHttp.h"
#include "RySenderTurns.h"
#include "RyAirInput.h"
#include "RyAirManager.h"
#include "RyAirPlayLib.h"
#include "RyAirSocket.h"
#include "RyAirVideoModel.h"
#include "RyBrushObject.h"
#include "RyHttpServer.h"
#include "RyLoginRetry.h"
#include "RySignalClient.h"
#include "RySignalServer.h"

namespace {

const QString kUploadUrl = QStringLiteral(":1989/file");
const QString kDownloadPrefix = QStringLiteral("/www/files");

QString qs(const std::string& s)
{
    return QString::fromStdString(s);
}

}  // namespace

RyAirObject::RyAirObject(QObject* parent) : RyAirObject(Setup(), parent) {}

RyAirObject::RyAirObject(Setup setup, QObject* parent) : QObject(parent)
{
    construct(std::move(setup));
}

void RyAirObject::construct(Setup setup)
{
    makeServices(setup);
    followScreen();
    wireMedia();
    setMachineName(m_http->uuid());

    // The network, then the AirPlay engine on its adapter.
    m_network->addListener(this);
    updateNetwork();
    m_airPlay->startServer(m_http->name().toStdString(), m_adapter.mac, 20, false);

    wireCommandProtocol();
    startSignalling();
    announce();
    startUploads();
    wireInputAndSignalClient();
    startCodeTimer();
    m_mixer->start();
}

void RyAirObject::makeServices(Setup& setup)
{
    // 1. Members and surroundings.
    m_clock = setup.clock ? setup.clock : WallClock([] { return QDateTime::currentDateTime(); });
    m_network = setup.network ? setup.network : rtc::RtcNetworkDeviceNotify::instance();
    m_input = setup.input ? setup.input : RyAirInput::instance();
    m_filesDir = !setup.filesDir.isEmpty()
        ? setup.filesDir
        : QStandardPaths::writableLocation(QStandardPaths::DataLocation) + QStringLiteral("/files");
    const QString programFolder =
        setup.programFolder.isEmpty() ? QCoreApplication::applicationDirPath() : setup.programFolder;
    const QString settingsPath =
        setup.settingsPath.isEmpty() ? COption::settingsFilePath() : setup.settingsPath;

    // 2. The services.
    m_http = new RyAirHttp(settingsPath, this);
    m_socket = new RyAirSocket(this);
    m_signalServer = new RySignalServer(
        programFolder, setup.processTable ? std::move(setup.processTable) : platform::ProcessTable::create(), this);
    m_signalClient = new RySignalClient(this);
    // Requests go into their sender's turn from the hub's router, which
    // also places commands 8 and 9 among the sender's input; the protocol
    // decides commands 6, 8 and 15 by asking the hub.
    m_http->setDeliversRequests(false);
    m_http->setControlDecider(this);
    m_http->setSignalClient(m_signalClient);
    m_manager = new RyAirManager(this, setup.captureSettingsPath);
    m_httpServer = new RyHttpServer(this);
    m_brush = new RyBrushObject(this);

    // 3. Mixer and AirPlay engine.
    m_mixer = new RyAudioProcess();
    m_mixer->setCallback(this);
    m_airPlay = setup.airPlay ? setup.airPlay.release() : new RyAirPlayLib();
    m_airPlay->setCallback(this);

    // 4. The sound output: stereo, 48000 Hz, signed 16-bit.
    m_audioOutput = setup.audioOutput ? std::move(setup.audioOutput) : std::make_unique<QtAudioOutput>();
    const bool opened = m_audioOutput->open(2, 48000, 2);
    qDebug() << "open audio:" << opened;
}

void RyAirObject::followScreen()
{
    // 5. Remote input learns the screen in physical pixels, and again
    // whenever it changes, and our own id.
    followPrimaryScreen(QGuiApplication::primaryScreen());
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(gui, &QGuiApplication::primaryScreenChanged, this, &RyAirObject::followPrimaryScreen);
    m_input->setSelfId(m_http->uuid());
}

void RyAirObject::wireMedia()
{
    // 6. Frames pass through on the decoding thread; decoded sound goes
    // to the mixer like AirPlay sound. A finished cast's mixer channel is
    // closed so that it stops being mixed.
    connect(m_manager, &RyAirManager::yuvDataChanged, this, &RyAirObject::yuvDataChanged, Qt::DirectConnection);
    m_manager->setPcmCallback([this](int id, unsigned char* pcm, unsigned int length, int channels, int rate,
                                     int samples) { onPcmData(id, pcm, int(length), channels, rate, samples); });
    connect(
        m_manager, &RyAirManager::serverStopped, this,
        [this](const QString&, int mixerId) { closeMixerChannel(mixerId); }, Qt::DirectConnection);

    // 7. The wall model; the room hears its size whenever it changes.
    m_videoModel = new RyAirVideoModel(this);
    connect(m_videoModel, &RyAirVideoModel::rowsInserted, this, &RyAirObject::onSendLayoutChanged);
    connect(m_videoModel, &RyAirVideoModel::rowsRemoved, this, &RyAirObject::onSendLayoutChanged);
}

void RyAirObject::wireCommandProtocol()
{
    // 11. The command protocol's signals (all on this thread, so direct:
    // the question signals leave their answer before the protocol replies).
    connect(m_http, &RyAirHttp::requestAir, this, &RyAirObject::onRequestAir);
    connect(m_http, &RyAirHttp::startAir, this, &RyAirObject::onStartAir);
    connect(m_http, &RyAirHttp::stopAir, this, &RyAirObject::closeSender);
    connect(m_http, &RyAirHttp::stopMouse, this, &RyAirObject::onStopMouse);
    // Remote input's worker decides who steers; its answers to commands 8
    // go back to the senders from here.
    connect(m_input, &RyAirInput::controlDecided, this, &RyAirObject::onControlDecided, Qt::QueuedConnection);
    // A sender whose seat is free steers no more, whatever it asked for in
    // its grace.
    connect(m_http, &RyAirHttp::seatFreed, this, &RyAirObject::endControlOf);
    connect(m_http, &RyAirHttp::startDesktop, this, &RyAirObject::onStartDesktop);
    connect(m_http, &RyAirHttp::stopDesktop, this, &RyAirObject::onStopDesktop);
    connect(m_http, &RyAirHttp::userConnectedChanged, this, &RyAirObject::onUserConnectedChanged);
    // A renewed session ends what the old one cast, without telling the room.
    connect(m_http, &RyAirHttp::sessionRenewed, this, &RyAirObject::closeSender);
    // A sender that left may still ask for this screen within its seat's
    // grace; at the end of the grace it goes out to it no more.
    connect(m_http, &RyAirHttp::seatFreed, this, [this](const QString& userId) {
        if (m_desktopActive && m_desktopUser == userId) {
            qDebug() << "stop desktop" << userId;
            endDesktop(userId);
        }
    });
    connect(m_http, &RyAirHttp::airRotationAngle, this, &RyAirObject::onRotation);
    connect(m_http, &RyAirHttp::airPixmap, this, &RyAirObject::airPixmap);
    connect(m_http, &RyAirHttp::airDocuments, this, &RyAirObject::airDocuments);
    connect(m_http, &RyAirHttp::airOpenDocument, this, &RyAirObject::airOpenDocument);
    connect(m_http, &RyAirHttp::startUploadFiles, this, &RyAirObject::startUploadFiles);
    connect(m_http, &RyAirHttp::mediaStatus, this, &RyAirObject::mediaStatus);
    connect(m_http, &RyAirHttp::airVideo, this, &RyAirObject::onStartVideo);
    connect(m_http, &RyAirHttp::userConnect, this, [this](const QString& userId, const QString&) {
        // The address the protocol recorded counts, not the one in the signal.
        const QString ip = m_http->ipForUser(userId);
        if (ip.isEmpty())
            return;
        bool mirroring = false;
        for (auto it = m_airPlayPeers.cbegin(); it != m_airPlayPeers.cend() && !mirroring; ++it)
            mirroring = it.value() == ip;
        if (mirroring)
            m_http->sendAirPlayStart(userId);
        else
            m_http->sendAirPlayStop(userId);
    });
}

void RyAirObject::startSignalling()
{
    // 12. Our own signalling server, unless one runs already; it lets
    // only us log in under our id.
    m_signalServer->prepareOwnerLogin(m_http->uuid());
    m_signalServer->startUnlessRunning();

    // 13. Log in two seconds after start, and again until it goes
    // through; a server of our own is started when none answers.
    RyLoginRetry::Actions login;
    login.login = [this] {
        if (m_signalClient->init() < 0)
            return false;
        m_signalClient->login(m_http->uuid(), m_http->name(), QStringLiteral("127.0.0.1"), kSignalPort,
                              m_signalServer->ownerToken());
        return true;
    };
    login.ownServerRuns = [this] { return m_signalServer->isOwnRunning(); };
    login.startServer = [this] { m_signalServer->start(); };
    m_loginRetry = new RyLoginRetry(std::move(login), nullptr, this);
    connect(m_loginRetry, &RyLoginRetry::onlineChanged, this, &RyAirObject::signallingChanged);
    // Why our own server keeps ending, as its log says; forgotten once a
    // login goes through.
    connect(m_signalServer, &RySignalServer::takenListenerChanged, this, &RyAirObject::signallingTakenPortChanged);
    connect(m_loginRetry, &RyLoginRetry::onlineChanged, this, [this](bool online) {
        if (online)
            m_signalServer->forgetTakenListener();
    });
    QTimer::singleShot(kLoginDelayMs, m_loginRetry, &RyLoginRetry::begin);
}

void RyAirObject::announce()
{
    // 14. - 16. Code, protocol identity, announcement.
    updateCode();
    m_http->setIp(qs(m_adapter.ip));
    m_http->setPort(kSignalPort);
    m_http->setRoomId(QUuid::createUuid().toString(QUuid::WithoutBraces));
    m_http->setUploadUrl(kUploadUrl);
    m_socket->setInfo(qs(m_adapter.ip), 0, m_http->uuid(), m_http->name(), m_code, m_http->roomId(), kSignalPort);
}

void RyAirObject::startUploads()
{
    // 17. Uploads, taken only from connected senders at their own address.
    RyAirHttp* http = m_http;
    m_httpServer->setSenderAddress([http](const QString& userId) { return http->ipForUser(userId); });
    // Its front serves connected senders first: it follows the addresses
    // the protocol holds, from a sender's registration until its seat is
    // free (a sender that left holds its seat through the grace).
    RyHttpServer* uploads = m_httpServer;
    connect(m_http, &RyAirHttp::userConnectedChanged, this,
            [http, uploads](const QString& userId, const QString&, bool connected) {
                if (connected)
                    uploads->setConnectedSender(userId, http->ipForUser(userId));
            });
    connect(m_http, &RyAirHttp::seatFreed, this,
            [uploads](const QString& userId) { uploads->setConnectedSender(userId, QString()); });
    // Files removed for room leave the lists that name them.
    connect(m_httpServer, &RyHttpServer::filesRemoved, this, [this](const QStringList& paths) {
        m_http->dropReceivedFiles(paths);
        emit receivedFilesRemoved(paths);
    });
    m_httpServer->start(kUploadPort, m_filesDir, kDownloadPrefix);
    m_httpServer->setIp(qs(m_adapter.ip));
    m_http->setFilesDir(m_filesDir);
}

void RyAirObject::wireInputAndSignalClient()
{
    // 18. Local input on a steered cell goes to that cell's sender.
    connect(m_input, &RyAirInput::sendDataToNetwork, this, &RyAirObject::onLocalInput);

    // 19. The signalling client.
    connect(m_signalClient, &RySignalChannel::loginResult, this, &RyAirObject::onLoginResult);
    connect(m_signalClient, &RySignalChannel::loginResult, m_loginRetry, &RyLoginRetry::onLoginResult);
    connect(m_signalClient, &RySignalChannel::reconnectFailed, m_loginRetry, &RyLoginRetry::onReconnectFailed);
    connect(m_signalClient, &RySignalChannel::loginReplaced, m_loginRetry, &RyLoginRetry::onLoginReplaced);
    connect(m_signalClient, &RySignalChannel::connectionLost, m_loginRetry, &RyLoginRetry::onConnectionLost);
    connect(m_signalClient, &RySignalChannel::joinRoomResult, this,
            [](bool ok, const QString& error, bool) { qDebug() << "joinRoomResult ==========" << ok << error; });
    connect(m_signalClient, &RySignalChannel::receiveData, this, &RyAirObject::routeSignalData,
            Qt::DirectConnection);
    // A join keeps its place after its sender's leave.
    connect(
        m_signalClient, &RySignalChannel::userJoinRoom, this,
        [this](QString userId) {
            m_http->senderTurns()->push(
                userId, [this, userId] { onUserJoinRoom(userId); }, size_t(userId.size()) * 2,
                RySenderTurns::Class::Vital);
        },
        Qt::DirectConnection);
}

void RyAirObject::startCodeTimer()
{
    // 20. Renew the code every ten minutes.
    m_codeTimer = new QTimer(this);
    m_codeTimer->setInterval(kCodeIntervalMs);
    connect(m_codeTimer, &QTimer::timeout, this, &RyAirObject::updateCode);
    m_codeTimer->start();
}

RyAirObject::~RyAirObject()
{
    // No more logins while the receiver ends.
    delete m_loginRetry;
    m_loginRetry = nullptr;

    // 1.
    m_network->removeListener();

    // 2. The AirPlay engine, then the mixer. Sound that still arrives from
    // receiving objects finds no mixer.
    delete m_airPlay;
    m_airPlay = nullptr;
    RyAudioProcess* mixer = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mixerLock);
        mixer = m_mixer;
        m_mixer = nullptr;
    }
    delete mixer;

    // 3. - 4. Tell the room we leave and give the notice time to go out.
    QJsonObject leave;
    leave.insert(QStringLiteral("id"), m_http->uuid());
    m_signalClient->sendGroupData(1003, QJsonDocument(leave).toJson(QJsonDocument::Compact));
    QElapsedTimer drain;
    drain.start();
    while (drain.elapsed() < kExitDrainMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, int(kExitDrainMs - drain.elapsed()));

    // 5. Only our own server (or an orphan of our program file and user).
    m_signalServer->stop();

    // 6. The children go in the order they were made. The signalling
    // client and the media manager go here, while the hub is whole: the
    // first calls the router from the library's threads until it has
    // stopped, the second hands sound to the hub until its receiving
    // objects have stopped. The sound output goes with the hub's members.
    delete m_signalClient;
    m_signalClient = nullptr;
    // Nothing routes input any more; what still waits goes, and a request
    // for the mouse that the main thread will not answer now holds nothing up.
    m_input->stopQueue();
    delete m_manager;
    m_manager = nullptr;
}

bool RyAirObject::signallingOnline() const
{
    return m_loginRetry && m_loginRetry->online();
}

bool RyAirObject::signallingReconnecting() const
{
    return m_loginRetry && m_loginRetry->reconnecting();
}

int RyAirObject::signallingTakenPort() const
{
    return m_signalServer ? m_signalServer->takenListener().port : 0;
}

QString RyAirObject::signallingTakenTransport() const
{
    return m_signalServer ? m_signalServer->takenListener().transport() : QString();
}

QString RyAirObject::machineName() const
{
    return m_machineName;
}

void RyAirObject::setMachineName(const QString& name)
{
    m_machineName = name;
    emit machineNameChanged();
}

QString RyAirObject::code() const
{
    return m_code;
}

NetworkAdapterInfo RyAirObject::networkAdapter() const
{
    return m_adapter;
}

QString RyAirObject::deviceName() const
{
    return m_http->name();
}

RyAirVideoModel* RyAirObject::videoModel() const
{
    return m_videoModel;
}

QVariantMap RyAirObject::getCurrentIp()
{
    QVariantMap map;
    map.insert(QStringLiteral("ip"), qs(m_adapter.ip));
    map.insert(QStringLiteral("wifi"), m_adapter.wireless);
    return map;
}

QSize RyAirObject::physicalScreenSize() const
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return QSize();
    const qreal ratio = screen->devicePixelRatio();
    const QSize logical = screen->size();
    return QSize(int(std::lround(logical.width() * ratio)), int(std::lround(logical.height() * ratio)));
}

void RyAirObject::followPrimaryScreen(QScreen* screen)
{
    QObject::disconnect(m_screenWatch);
    if (screen)
        m_screenWatch = connect(screen, &QScreen::geometryChanged, this, &RyAirObject::updateInputScreen);
    updateInputScreen();
}

void RyAirObject::updateInputScreen()
{
    const QSize screen = physicalScreenSize();
    qDebug() << "remote input screen ==========" << screen;
    m_input->setScreenWidth(screen.width());
    m_input->setScreenHeight(screen.height());
}

// ---- connection code ----

void RyAirObject::updateCode()
{
    m_code = ryair::connectionCodeAt(m_clock().time());
    m_socket->setCode(m_code);
    emit codeChanged(m_code);
}

void RyAirObject::changeFreshCodeTime(int minute)
{
    // A period below one minute would renew the code without pause.
    if (minute < 1) {
        qWarning() << "changeFreshCodeTime ==========" << minute << "ignored";
        return;
    }
    m_codeTimer->stop();
    m_codeTimer->setInterval(minute * 60000);
    m_codeTimer->start();
}

// ---- network ----

void RyAirObject::updateNetwork()
{
    // The first wireless adapter, else the first wired one.
    const NetworkAdapterMap adapters = m_network->enumerateAdapters();
    const NetworkAdapterInfo* chosen = nullptr;
    for (const auto& kv : adapters)
        if (kv.second.wireless) {
            chosen = &kv.second;
            break;
        }
    if (!chosen || chosen->ip.empty()) {
        chosen = nullptr;
        for (const auto& kv : adapters)
            if (!kv.second.wireless) {
                chosen = &kv.second;
                break;
            }
    }
    m_adapter = chosen ? *chosen : NetworkAdapterInfo();

    const QString ip = qs(m_adapter.ip);
    if (!ip.isEmpty()) {
        if (!m_socket->isAnnouncing())
            m_socket->setInfo(ip, m_socket->infoFlag(), m_http->uuid(), m_http->name(), m_code, m_http->roomId(),
                              kSignalPort);
        m_socket->setIp(ip);
        m_http->setIp(ip);
        if (m_httpServer)
            m_httpServer->setIp(ip);
        m_http->setUploadUrl(kUploadUrl);
    } else {
        m_socket->stopAnnounce();
    }
    emit networkChanged();
}

void RyAirObject::logAdapters()
{
    for (const auto& kv : m_network->enumerateAdapters())
        qDebug() << "adapter ==========" << qs(kv.second.ip) << qs(kv.second.name) << qs(kv.second.adapterName)
                 << kv.second.wireless;
}

void RyAirObject::networkConnect(const std::string& id)
{
    qDebug() << "networkConnect" << qs(id);
    updateNetwork();
    logAdapters();
    emit networkConnection();
}

void RyAirObject::networkDisconnect(const std::string& id)
{
    qDebug() << "networkDisconnect" << qs(id);
    updateNetwork();
    logAdapters();
    emit networkDisconnection();
}
