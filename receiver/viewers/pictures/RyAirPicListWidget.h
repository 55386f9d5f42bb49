#pragma once
#include <QHash>
#include <QMap>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QWidget>

#include <deque>
#include <memory>
#include <mutex>

class QCheckBox;
class QHBoxLayout;
class QLabel;
class QListView;
class QPushButton;
class QThreadPool;
class RyAirPicListDelegate;
class RyAirPicListModel;
class RyAirPicShowWidget;
class RyFloatTip;

// The main window's page of received pictures: a grid of the pictures just
// received (each gets a "_ryp" thumbnail beside it), an optional grid of the
// sender's earlier pictures, and the slide show of the checked ones.
// Each picture's header is read and its thumbnail written on a thread of
// the page's own, one picture at a time, so that a sender's command costs
// this thread only its rows; a picture whose declared size is above
// RyAirPicBounds::kMaxPixels is then refused with a toast and its rows go.
// One sender adds kMaxPicturesPerSender rows at most until the grid is
// cleared (the page left); pictures beyond are dropped and logged. Each grid
// holds kMaxRows rows at most, whoever sent them: to make room, the rows of
// senders that left go first, then the oldest. What the page keeps of a
// sender besides its rows goes when the sender leaves.
class RyAirPicListWidget : public QWidget {
    Q_OBJECT
public:
    // The rows of one sender (the most entries of its list file).
    static constexpr int kMaxPicturesPerSender = 1000;
    // The rows of a grid, of all senders together: two full senders.
    static constexpr int kMaxRows = 2 * kMaxPicturesPerSender;

    explicit RyAirPicListWidget(QWidget* parent = nullptr);
    ~RyAirPicListWidget() override;

    // pictures: JSON objects whose "path" names a received picture file.
    void addPictures(const QString& userId, const QString& nickName, const QVariantList& pictures);
    // A sender joined (true) or left (false) the receiver.
    void setSenderPresent(const QString& userId, bool present);
    // Received files were removed from disk: the page shows none of them.
    void removeFiles(const QStringList& paths);
    // Pictures waiting for their header to be read or their thumbnail to
    // be written.
    int pendingThumbnails() const { return m_pendingThumbnails; }
    // The senders whose pictures or name the page keeps besides the rows.
    int sendersKept() const { return m_picturesBySender.size() + m_names.size(); }

    // The folder of received files; the platform's data folder + "/files"
    // unless set otherwise (tests).
    void setFilesRoot(const QString& root) { m_filesRoot = root; }
    QString filesRoot() const { return m_filesRoot; }

    RyAirPicListModel* currentModel() const { return m_currentModel; }
    RyAirPicListModel* historyModel() const { return m_historyModel; }
    RyAirPicShowWidget* slideShow() const { return m_show; }
    QString currentSender() const { return m_currentId; }
    QString currentFolder() const { return m_currentFolder; }

signals:
    void backHome();

public slots:
    void on_hischeckBox_stateChanged(int arg1);
    void on_exitBtn_clicked();
    void on_showBtn_clicked();

private:
    void buildForm();
    void setupView(QListView* view, RyAirPicListDelegate** delegate, RyAirPicListModel** model);
    void updateShowButton();
    void setHistoryVisible(bool visible);
    void loadHistory();
    void preparePicture(const QString& path);
    // The pool's job: prepares the waiting pictures one after another.
    void runThumbnails();
    // Room for count new rows in the grid.
    void makeRoom(int count);
    // Drops what is kept of senders that left, have no rows and are not
    // the current sender.
    void forgetLeftSenders();
    void refusePicture(const QString& path);

    RyAirPicListDelegate* m_currentDelegate = nullptr;
    RyAirPicListModel* m_currentModel = nullptr;
    RyAirPicListDelegate* m_historyDelegate = nullptr;
    RyAirPicListModel* m_historyModel = nullptr;
    RyAirPicShowWidget* m_show = nullptr;
    QString m_currentId;
    QStringList m_currentPictures;
    QMap<QString, QString> m_names;
    QMap<QString, QStringList> m_picturesBySender;
    QString m_currentFolder;
    // Rows added per sender since the grid was last cleared (refused ones
    // included).
    QHash<QString, int> m_rowsBySender;
    QString m_filesRoot;
    // Bumped when the history is cleared, so that a history load that lets
    // events run stops when the page was left meanwhile.
    int m_historyRun = 0;

    QListView* m_listView = nullptr;
    QListView* m_hisListView = nullptr;
    QCheckBox* m_hisCheckBox = nullptr;
    QLabel* m_hisLabel1 = nullptr;
    QLabel* m_hisLabel2 = nullptr;
    QLabel* m_hisLabelName = nullptr;
    QHBoxLayout* m_hisRow = nullptr;
    QPushButton* m_exitBtn = nullptr;
    QPushButton* m_showBtn = nullptr;

    int m_pendingThumbnails = 0;
    QSet<QString> m_thumbnailsQueued;  // pictures whose job has not answered yet
    // Of those, the ones not begun, taken one after another by the pool's
    // thread (guarded by m_queueMutex, as is m_thumbnailRunning).
    std::mutex m_queueMutex;
    std::deque<QString> m_thumbnailQueue;
    bool m_thumbnailRunning = false;
    QSet<QString> m_present;           // senders connected now
    int m_freedRows = 0;               // rows removed since memory was last handed back
    QPointer<RyFloatTip> m_refusalTip;  // the toast of refused pictures, while it shows
    QStringList m_refusedNames;
    // Last, so that it is gone (its jobs finished) before anything else.
    std::unique_ptr<QThreadPool> m_thumbnailPool;
};
