#pragma once
#include "RyAirVideoInfo.h"
#include "RyMediaSources.h"

#include <QByteArray>
#include <QString>
#include <QWidget>

#include <atomic>

class QLabel;
class QMenu;
class QPushButton;
class QStackedWidget;
class RyCellClock;
class RyCellInputLink;
class RyCellTimer;
class RyI420Renderer;
class RyLoadingWidget;
class RyMediaPlayer;
class RyVideoProgressBar;

// One cell of the video wall. A live cell shows the frames of one cast; a
// media cell plays a file a sender asked for, reports its status to that
// sender every 100 ms and obeys the sender's media controls.
class RyVideoItem : public QWidget {
    Q_OBJECT
public:
    // clock: where the cell's timers come from (real time when null).
    explicit RyVideoItem(QWidget* parent = nullptr, RyCellClock* clock = nullptr);
    ~RyVideoItem() override;

    void setInfo(const RyAirVideoInfo& info, bool showFullButton);
    RyAirVideoInfo info() const { return m_info; }

    // A media-control message {"type", "data": {"path", "playtime", ...}}.
    void setMediaChangedData(const QByteArray& data);
    // {"button","playtime","totaltime"} from the player's state.
    QByteArray mediaStatus();
    void pauseVideo(bool pause);
    // Emits stopMedia with the current status.
    void sendStop();
    void updateFullButton(int row, int rowCount);
    void setCellCount(int count);

    void setMediaSources(const RyMediaSources& sources) { m_sources = sources; }
    // Process-wide, like the remote-input object it stands for; null: none.
    static void setInputLink(RyCellInputLink* link);

    // Parts the wall and the tests look at.
    RyI420Renderer* renderer() const { return m_renderer; }
    RyMediaPlayer* player() const { return m_player; }
    RyVideoProgressBar* progressBar() const { return m_bar; }
    QPushButton* replayButton() const { return m_replay; }
    QWidget* loadingOverlay() const { return m_loading; }
    QPushButton* fullButton() const { return m_fullButton; }
    QPushButton* quitButton() const { return m_quitButton; }
    QLabel* nameLabel() const { return m_nameLabel; }
    QString currentPath() const { return m_path; }
    bool isStatusTimerActive() const;
    bool isGiveUpTimerActive() const;

signals:
    void disconnectItem(QString id);
    void fullItem(QString id, bool isFull);
    void hideItems();
    void closeAllItems();
    void rectChanged();
    void sendMediaData(QString userId, QByteArray data);
    void stopMedia(QString userId, QByteArray data);
    void playMedia();

public slots:
    // Called on the frame's thread with the wall's mutex held: hands the
    // frame to the renderer (shared, not copied) and returns.
    void setYuvData(QByteArray data, int width, int height);
    void setCursorType(int cursor);
    void setPlayVideo(QString videoPath);

private slots:
    void on_quitButton_clicked();
    void on_fullButton_clicked();
    void on_menuButton_clicked();
    void onMediaStatusChanged();
    void onBufferProgress(qreal value);
    void updateRect();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildForm();
    void initPlayer();
    void onStarted();
    void onStopped();
    void onPlayStatus(bool paused);
    void giveUp();
    void sendStatus();
    QByteArray statusJson(int button) const;
    bool audioAvailable();
    void centre(QWidget* w);
    bool isMedia() const;
    void showName();

    // The name label: the gaps before and after it, and the room its text
    // keeps clear on each side.
    static constexpr int kNameGap = 20;
    static constexpr int kNameTail = 40;
    static constexpr int kNameMargin = 6;

    RyCellClock* m_clock;
    QStackedWidget* m_stacked = nullptr;
    QWidget* m_airPage = nullptr;
    QLabel* m_nameLabel = nullptr;
    QPushButton* m_quitButton = nullptr;
    QPushButton* m_fullButton = nullptr;
    QPushButton* m_menuButton = nullptr;
    QWidget* m_container = nullptr;
    RyI420Renderer* m_renderer = nullptr;
    RyAirVideoInfo m_info;
    std::atomic<bool> m_firstFrame{true};
    int m_cellCount = 1;
    QMenu* m_menu = nullptr;
    bool m_showFullButton = false;
    RyMediaPlayer* m_player = nullptr;
    RyVideoProgressBar* m_bar = nullptr;
    QString m_path;
    RyCellTimer* m_statusTimer = nullptr;
    QPushButton* m_replay = nullptr;
    QWidget* m_loading = nullptr;
    RyLoadingWidget* m_spinner = nullptr;
    RyCellTimer* m_giveUpTimer = nullptr;
    int m_pendingSeek = 0;
    QLabel* m_audioBack = nullptr;
    RyMediaSources m_sources = RyMediaSources::defaults();
};
