#pragma once
// The receiver's main window: frameless and translucent, a red framed
// background, a title bar with the files, settings, minimize and close
// buttons, and a stack of pages (home, about, received files, received
// pictures). It turns the hub's signals into changes of the home page, the
// pages and toasts, and reports the user's setting choices as its own
// signals for the controller to store.
#include <QSet>
#include <QString>
#include <QVariantList>
#include <QWidget>

#include <memory>

class QCloseEvent;
class QTimer;
class RyAirAboutWidget;
class RyAirCodeWidget;
class RyAirFileListWidget;
class RyAirObject;
class RyAirPicListWidget;
class RyAirSettingWidget;
class RyAshWidget;
class RyHomeWidget;
class RyPresenceNotices;

namespace platform {
class AutoStart;
}

namespace Ui {
class MainWidget;
}

class MainWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRecheckMs = 2000;
    // Pictures that come closer together than this are one burst: the
    // window comes forward for the first of them only.
    static constexpr int kPictureBurstMs = 1000;
    static constexpr int kToastMs = 2000;
    // The widest a sender's name gets in a join or leave toast.
    static constexpr int kToastNameWidth = 400;

    explicit MainWidget(QWidget* parent = nullptr);
    ~MainWidget() override;

    // Where the received files lie (the data location + "/files" unless set).
    void setFilesFolder(const QString& folder);
    QString filesFolder() const { return m_filesFolder; }
    // The start-with-the-session entry (the program's own unless set).
    void setAutoStart(std::unique_ptr<platform::AutoStart> autoStart);

    void setAirObject(RyAirObject* hub);
    void showAsh();
    void hideAsh();
    void setCodeWidgetSize(const QString& flag);
    void setUpdateConnectTime(int minute);
    void setUpdateInfo(bool hasUpdate, const QString& version);
    // The argument is not used: the entry is read again.
    void updateAutoRunState(bool registered);
    // After the update dialog: false shows home in the disconnected view.
    void restorePage(bool downloaded);

    // Whether the start-with-the-session entry is there.
    bool hasAutoRun() const;

    // The parts, for the controller's wiring and for tests.
    RyHomeWidget* homePage() const { return m_home; }
    RyAirAboutWidget* aboutPage() const { return m_about; }
    RyAirFileListWidget* fileListPage() const { return m_fileList; }
    RyAirPicListWidget* picListPage() const { return m_picList; }
    RyAirSettingWidget* settingsPopup() const { return m_settings; }
    RyAirCodeWidget* codeWidget() const { return m_codeWidget; }
    RyAshWidget* ashWidget() const { return m_ash; }
    QWidget* currentPage() const;
    const QTimer* recheckTimer() const { return m_recheck; }
    // Whether the file button shows the upload-in-progress look.
    bool fileButtonUploading() const { return m_uploading; }
    // Whether the frame shows the guide-open background.
    bool guideBackground() const { return m_guideOpen; }

signals:
    void selfStartChanged(bool s);
    void updateConnectTimeChanged(int minute);
    void codeWidgetChanged(QString flag);
    void updateProgram();

public slots:
    void writeAutoRun(bool isStart);

private slots:
    void on_mCloseBtn_clicked();
    void on_mMinBtn_clicked();
    void on_mSettingBtn_clicked();
    void on_mFileBtn_clicked();
    void recheckNetwork();
    void onNetworkChanged();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void showPage(QWidget* page);
    void setFileButtonUploading(bool uploading);
    void setGuideBackground(bool open);
    void showNetworkInfo();
    // What the home page's disconnected panel tells: the LAN or the server.
    void showOfflineReason();
    // The toast that a sender joined or left, when the room does not know yet.
    void announcePresence(const QString& userId, const QString& nickName, bool connected);
    // The one toast that stands for a run of joins and leaves.
    static QString presenceSummary(int joined, int left);
    void refreshHubNetwork();

    Ui::MainWidget* ui;
    RyAirObject* m_hub = nullptr;
    RyHomeWidget* m_home = nullptr;
    RyAirSettingWidget* m_settings = nullptr;
    RyAirAboutWidget* m_about = nullptr;
    RyAirFileListWidget* m_fileList = nullptr;
    RyAirPicListWidget* m_picList = nullptr;
    RyAshWidget* m_ash = nullptr;
    RyAirCodeWidget* m_codeWidget = nullptr;
    QTimer* m_recheck = nullptr;
    QTimer* m_pictureBurst = nullptr;
    std::unique_ptr<platform::AutoStart> m_autoStart;
    QString m_filesFolder;
    bool m_uploading = false;
    bool m_fileButtonStyled = false;   // a look was set, the one below
    bool m_styledUploading = false;
    bool m_fileButtonRestyle = false;  // a restyle is due in the event loop
    bool m_guideOpen = false;
    QSet<QString> m_present;  // senders the room was last told joined
    RyPresenceNotices* m_presenceNotices = nullptr;  // their toasts that wait
};
