#pragma once
// The receiver's hub: it creates, owns and wires every service of the
// receiver (command protocol, announcer, launcher and client of the local
// signalling server, media manager, upload server, whiteboard overlay,
// mixer, AirPlay engine, sound output and the wall model), keeps the
// connection code, follows network changes and routes what senders send.
//
// Threads: the hub and its children live on the main thread. Received
// signalling messages reach routeSignalData directly on the signalling
// library's thread; decoded cast frames pass through yuvDataChanged on the
// decoding thread; AirPlay connection, render and frame events are posted
// to the main thread, AirPlay sound and volume go to the mixer on the
// engine's thread; the mixed sound is played from the mixer's thread.
//
// Remote input is only queued on the library's thread; remote input's own
// worker injects it (routeSignalData tells how commands 8 and 9 stay in
// order with it).
//
// Grants: remote input acts only for the sender that holds mouse control,
// whiteboard data only for the sender that receives this screen, media
// controls only reach the cell of their own sender. Who holds mouse
// control is remote input's to keep (its worker acts on it, the hub and
// the badge read it), so the answer to a sender never differs from what
// its input does. The hub is the protocol's control decider: this screen
// goes out (command 6) only while nobody holds the mouse or is being
// granted it, decided under remote input's lock, so the two are never
// both held.
//
// The implementation is spread over files by concept: RyAirObject.cpp
// (construction, exit, code, network), RyAirObjectRouting.cpp (messages,
// casts, desktop mode, mouse control, cells) and RyAirObjectAirPlay.cpp
// (AirPlay and sound).
#include <QByteArray>
#include <QDateTime>
#include <QMap>
#include <QObject>
#include <QSize>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <deque>
#include <map>
#include <mutex>

#include "AudioOutput.h"
#include "NetworkAdapterInfo.h"
#include "ProcessTable.h"
#include "RtcNetworkListener.h"
#include "RyAirPlayCallback.h"
#include "RyAirPlayLib.h"
#include "RyAudioProcess.h"
#include "RyAirVideoInfo.h"
#include "RyControlDecider.h"

class QScreen;
class QTimer;
class RyAirHttp;
class RyAirInput;
class RyAirManager;
class RyAirSocket;
class RyAirVideoModel;
class RyBrushObject;
class RyHttpServer;
class RyLoginRetry;
class RySignalClient;
class RySignalServer;

namespace rtc {
class RtcNetworkDeviceNotify;
}

class RyAirObject : public QObject,
                    public rtc::RtcNetworkListener,
                    public RyAirPlayCallback,
                    public RyAudioProcessCallback,
                    private RyControlDecider {
    Q_OBJECT
    Q_PROPERTY(QString machineName READ machineName WRITE setMachineName NOTIFY machineNameChanged)
public:
    // The local time the connection code is read from.
    using WallClock = std::function<QDateTime()>;

    static constexpr int kSignalPort = 1979;
    static constexpr int kUploadPort = 1989;
    static constexpr int kLoginDelayMs = 2000;
    static constexpr int kCodeIntervalMs = 600000;
    static constexpr int kExitDrainMs = 500;

    // Where the hub finds its surroundings. Every empty field takes the
    // receiver's own: the program folder, the per-user settings file, the
    // received-files folder under the data location, the system's clock,
    // network watch, remote input and process table, a new AirPlay engine
    // and the Qt sound device.
    struct Setup {
        QString programFolder;
        QString settingsPath;
        QString filesDir;
        // The screen capture's settings of the sending object ("" for
        // RyConfig.ini beside the program).
        QString captureSettingsPath;
        WallClock clock;
        rtc::RtcNetworkDeviceNotify* network = nullptr;
        RyAirInput* input = nullptr;
        std::unique_ptr<platform::ProcessTable> processTable;
        std::unique_ptr<RyAirPlayLib> airPlay;
        std::unique_ptr<AudioOutput> audioOutput;
    };

    explicit RyAirObject(QObject* parent = nullptr);
    RyAirObject(Setup setup, QObject* parent);
    ~RyAirObject() override;

    QString machineName() const;
    void setMachineName(const QString& name);

    QString code() const;
    NetworkAdapterInfo networkAdapter() const;
    QString deviceName() const;
    RyAirVideoModel* videoModel() const;
    // Logged in to the signalling server: senders can reach the receiver.
    bool signallingOnline() const;
    // Offline after having been logged in: logging in to the server again
    // (its own server restarted when it is gone).
    bool signallingReconnecting() const;
    // While offline: the port of our own server that another program
    // holds, so that the server cannot start (0 when none is known), and
    // its transport ("TCP" or "UDP").
    int signallingTakenPort() const;
    QString signallingTakenTransport() const;

    // What the wall connects to (through the controller).
    void sendMediaStatus(QString userId, QByteArray data);
    void sendMediaStop(QString userId, QByteArray data);
    void replyMediaStatus(QString userId, QByteArray status);

    // The services the hub made, for the shell and for tests.
    RyAirHttp* protocol() const { return m_http; }
    RyAirSocket* announcer() const { return m_socket; }
    RyBrushObject* brush() const { return m_brush; }
    RyAirManager* manager() const { return m_manager; }
    RyAirPlayLib* airPlayEngine() const { return m_airPlay; }
    const QTimer* codeTimer() const { return m_codeTimer; }
    // The local port base handed out last (0 before the first).
    int currentPortBase() const { return m_currentPortBase; }

    // ---- rtc::RtcNetworkListener (main thread) ----
    void networkDisconnect(const std::string& id) override;
    void networkConnect(const std::string& id) override;

    // ---- RyAirPlayCallback (the engine's threads) ----
    void onStartRender(int id) override;
    void onStopRender(int id) override;
    void incomingConnect(int id, const char* ip) override;
    void disconnect(int id) override;
    void onVideoFrame(int id, const unsigned char* y, const unsigned char* u, const unsigned char* v, int width,
                      int height) override;
    void onPcmData(int id, const unsigned char* data, int length, int channels, int sampleRate,
                   int samples) override;
    void onLog(int level, const char* text) override;
    void audioSetVolume(int id, int volume) override;

    // ---- RyAudioProcessCallback (the mixer's thread) ----
    void onPcmData(const unsigned char* pcm, int bytes, int sampleRate, int channels, int bytesPerSample) override;

    // Routes one received signalling message; runs on the signalling
    // library's thread (channels 1, 2, 5 and 9; replies and keep-alives
    // are the protocol's). What it leaves to the main thread waits in the
    // sender's turn (receiveMediaData is emitted from there), one entry per
    // message; a request for the mouse (command 8) or its release (9) also
    // takes its place among the sender's remote input here.
    void routeSignalData(int channel, QByteArray data, QString senderId);

    // The I420 bytes of one AirPlay picture: width x height of y, then a
    // quarter of that of u and of v.
    static QByteArray packI420(const unsigned char* y, const unsigned char* u, const unsigned char* v, int width,
                               int height);

signals:
    void networkChanged();
    void machineNameChanged();
    void yuvDataChanged(QString userId, QByteArray data, int width, int height);
    void userConnectedChanged(QString userId, QString nickName, bool connected);
    void codeChanged(QString code);
    void airPixmap(QString userId, QString nickName, QVariantList info);
    void airDocuments(QString userId, QString nickName, QVariantList info);
    // Received files removed from disk to make room for uploads.
    void receivedFilesRemoved(QStringList paths);
    void startUploadFiles();
    void airOpenDocument(QString userId, QString nickName, QString file);
    void networkDisconnection();
    void networkConnection();
    void airVideo(QString userId, QString nickName, QString videoPath);
    void receiveMediaData(QString userId, QByteArray data);
    void mediaStatus(QString userId, QString path);
    // The receiver logged in to its signalling server, or lost it.
    void signallingChanged(bool online);
    // This screen goes out to userId now (its sending object runs), named
    // nickName; an empty userId: it goes out to nobody. Raised when that
    // changes.
    void castOutChanged(QString userId, QString nickName);
    // signallingTakenPort() changed.
    void signallingTakenPortChanged();

public slots:
    QVariantMap getCurrentIp();
    void closeAllItems();
    void closeItem(QString id);
    void changeFreshCodeTime(int minute);
    void setExistsFullScreenPlayer(bool exists);
    void setForScreenCount(int count);
    // Re-reads the adapters and follows a changed address (also the main
    // window's periodic network check).
    void updateNetwork();

private slots:
    void updateCode();
    void onStartPlayRender(int id);
    void onStopPlayRender(int id);
    void onIncomingPlayConnect(int id, QString ip);
    void onPlayDisconnect(int id);
    void onStartVideo(QString userId, QString nickName, QString videoPath, bool isVideo = true);
    void onSendLayoutChanged();

private:
    // Construction in its order: the services and what they need, then
    // each concern's wiring and start.
    void construct(Setup setup);
    void makeServices(Setup& setup);   // members, services, mixer, AirPlay, sound output
    void followScreen();               // remote input learns the screen and our id
    void wireMedia();                  // frames, sound and the wall model
    void wireCommandProtocol();        // the sender protocol's signals
    void startSignalling();            // our own server and the login retry
    void announce();                   // code, protocol identity, announcement
    void startUploads();               // the upload server
    void wireInputAndSignalClient();   // local input and the signalling client
    void startCodeTimer();             // the code renews itself
    void logAdapters();
    QSize physicalScreenSize() const;
    // Remote input scales to the primary screen: it learns the screen's
    // size at start and again whenever the primary screen changes or
    // changes its size (a projector plugged in, a new resolution).
    void followPrimaryScreen(QScreen* screen);
    void updateInputScreen();

    // Reactions to the command protocol (RyAirObjectRouting.cpp).
    void onLoginResult(bool ok, const QString& error);
    void onRequestAir(const QString& userId);
    void onStartAir(const QString& userId, const QString& nickName, const QString& ip, int port, int localPort,
                    int deviceType, int width, int height);
    // RyControlDecider: commands 15, 6 and 8 ask here.
    DesktopGrant grantDesktop(const QString& userId) override;
    bool startDesktop(const QString& userId) override;
    quint64 askMouse(const QString& userId) override;
    void onStartDesktop(const QString& userId, const QString& nickName, const QString& ip, int port,
                        int localPort);
    void onStopDesktop(const QString& userId);
    void onStopMouse(const QString& userId);
    void onControlDecided(quint64 ticket, const QString& userId, bool granted);
    void endControlOf(const QString& userId);
    void onUserConnectedChanged(const QString& userId, const QString& nickName, bool connected);
    void onRotation(const QString& userId, int angle);
    void onUserJoinRoom(const QString& userId);
    void onLocalInput(const QString& userId, const QByteArray& data);
    void sendLayout(const QString& toUserId);
    void endDesktop(const QString& userId);
    // castOutChanged when whom this screen goes out to changed, read off
    // the sending object after each start and stop.
    void reportCastOut();

    // Closes what a wall id stands for: an AirPlay mirror ("airplay_" and
    // its connection number) or a sender's cell.
    void closeUser(const QString& userId);
    // Everything of one sender: its receiving object, its cell, desktop
    // mode and mouse control when it holds them. Never an AirPlay mirror:
    // a sender's own requests end only what is its own.
    void closeSender(const QString& userId);
    void closeAirPlayOf(const QString& userId);
    static bool airPlayIdOf(const QString& cellId, int* id);

    // The mixer under its lock: sound comes from receive threads and the
    // AirPlay engine's threads while the hub deletes the mixer at exit.
    void insertPcm(int id, const unsigned char* data, int length, int sampleRate, int channels, int samples);
    void closeMixerChannel(int id);

    WallClock m_clock;
    rtc::RtcNetworkDeviceNotify* m_network = nullptr;
    RyAirInput* m_input = nullptr;
    QMetaObject::Connection m_screenWatch;  // the primary screen's geometryChanged

    RyAirSocket* m_socket = nullptr;
    RyAirHttp* m_http = nullptr;
    RySignalServer* m_signalServer = nullptr;
    RySignalClient* m_signalClient = nullptr;
    RyLoginRetry* m_loginRetry = nullptr;
    RyAirManager* m_manager = nullptr;
    RyAirVideoModel* m_videoModel = nullptr;
    NetworkAdapterInfo m_adapter;
    QString m_machineName;
    QString m_code;
    QTimer* m_codeTimer = nullptr;
    int m_currentPortBase = 0;
    QString m_desktopUser;
    bool m_desktopActive = false;
    QString m_desktopNickName;  // the name the desktop user's start gave
    QString m_castOutUser;      // whom castOutChanged named last
    RyHttpServer* m_httpServer = nullptr;
    QString m_filesDir;

    // Who holds the mouse is remote input's worker's (RyAirInput::controlHolder).
    // The question of the command 8 being dispatched now (0: none, or it
    // could not be queued).
    quint64 m_askingTicket = 0;

    RyBrushObject* m_brush = nullptr;
    RyAirPlayLib* m_airPlay = nullptr;
    QMap<int, QString> m_airPlayPeers;
    QMap<QString, QString> m_nickNames;  // connected senders, for the mouse-control badge

    std::mutex m_mixerLock;  // guards m_mixer's pointer, not the mixer
    RyAudioProcess* m_mixer = nullptr;
    std::unique_ptr<AudioOutput> m_audioOutput;
};
