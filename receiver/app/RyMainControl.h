#pragma once
// The application controller: made once per pass of main, it shows the
// splash, creates the hub, the video wall and the main window, wires them
// together, applies the stored settings and keeps the start-with-the-
// session entry in line with them. Two seconds after its construction the
// splash gives way to the main window.
//
// The receiver's update check and update flow hook in here: the main
// window's updateProgram signal and setUpdateInfo at start.
#include <QObject>
#include <QString>

#include <memory>

#include "RyAirObject.h"

class MainWidget;
class QTimer;
class RyAirInputLink;
class RyCastOutMark;
class RyControlBadge;
class RyUpdateFlow;
class RyVideoLayouts;
class VisorraStartWidget;

namespace platform {
class AutoStart;
}

class RyMainControl : public QObject {
    Q_OBJECT
public:
    static constexpr int kSplashMs = 2000;
    static constexpr const char* kVersion = "1.0.1";
    static constexpr const char* kAutoRunArguments = "AutoRun";

    // The hub's surroundings and the start-with-the-session entry; empty
    // fields take the receiver's own.
    struct Setup {
        RyAirObject::Setup hub;
        std::unique_ptr<platform::AutoStart> autoStart;
    };

    explicit RyMainControl(QObject* parent = nullptr);
    RyMainControl(Setup setup, QObject* parent);
    ~RyMainControl() override;

    void showWindow();
    void setSelfStart(bool on);
    bool isAutoRunRegistered() const;

    RyAirObject* hub() const { return m_hub; }
    MainWidget* mainWindow() const { return m_mainWindow; }
    RyVideoLayouts* wall() const { return m_wall; }
    VisorraStartWidget* splash() const { return m_splash; }
    RyUpdateFlow* updateFlow() const { return m_updateFlow; }

private:
    void construct(Setup setup);
    void onUpdateProgram();
    void printConnectInfo();

    QString m_settingsPath;
    std::unique_ptr<platform::AutoStart> m_autoStart;
    RyAirObject* m_hub = nullptr;
    RyVideoLayouts* m_wall = nullptr;
    // Where the wall's cells register to steer a sender's PC; outlives them.
    std::unique_ptr<RyAirInputLink> m_inputLink;
    MainWidget* m_mainWindow = nullptr;
    VisorraStartWidget* m_splash = nullptr;
    RyControlBadge* m_badge = nullptr;
    RyCastOutMark* m_castOutMark = nullptr;
    RyUpdateFlow* m_updateFlow = nullptr;
    QTimer* m_splashTimer = nullptr;
    QString m_printedCode;
    QString m_printedUpload;
};
