#pragma once
#include <QFileInfoList>
#include <QHash>
#include <QMap>
#include <QSet>
#include <QString>
#include <QVariantList>
#include <QWidget>

#include <memory>

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QFrame;
class QLabel;
class QListView;
class QPushButton;
class QStackedWidget;
class RyAirFileListDelegate;
class RyAirFileListModel;
class RyAirLoadFileThread;
class RyFileLoadingFileWidget;

// The main window's page of received files: documents or pictures of the
// received-files folder, one row per file, with open, delete and copy.
// The folder is scanned off the GUI thread by RyAirLoadFileThread.
// The page shows kMaxRows rows at most, the files of present senders before
// those of senders that left, the newest before the oldest; of the display
// names senders gave it keeps kMaxNames, forgetting those of senders that
// left first, then the oldest.
class RyAirFileListWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxRows = 2000;
    static constexpr int kMaxNames = 4 * kMaxRows;

    explicit RyAirFileListWidget(QWidget* parent = nullptr);
    ~RyAirFileListWidget() override;

    // Records the display names (elements {"path", "name"}) a sender gave.
    void setFileInfo(const QString& userId, const QString& nickName, const QVariantList& info);
    // A sender joined (true) or left (false) the receiver.
    // Received files were removed from disk: their rows go.
    void removeFiles(const QStringList& paths);
    void setSenderPresent(const QString& userId, bool present);
    // Scans folder (the received-files folder, with its trailing "/").
    void loadFiles(const QString& folder);

    // "file" (documents) or "pic" (pictures).
    QString type() const { return m_type; }
    QString folder() const { return m_path; }
    RyAirFileListModel* model() const { return m_model; }
    QString displayName(const QString& path) const { return m_names.value(path).name; }
    int namesKept() const { return m_names.size(); }

public slots:
    void loadedFiles(QFileInfoList infoList);
    void fileTypeBtnClicked(QAbstractButton* btn);
    void checkBoxStateChanged(int state);
    void on_copyBtn_clicked();
    void on_copyBtnText_clicked();
    void on_delBtn_clicked();
    void on_delBtnText_clicked();
    void on_backBtn_clicked();
    void on_backBtnText_clicked();

signals:
    void backHome();
    void showAshWidget();
    void hideAshWidget();

private:
    void buildForm();
    void startLoad();
    void updateState();
    void onClickedCheck(int row);
    void onOpenItem(int row);
    void onDelItem(int row);
    void deleteSelected();
    void copySelected();
    bool askDelete();

    QString m_type;
    QString m_path;
    struct Named {
        QString name;
        QString userId;
        quint64 order = 0;  // when it was given
    };
    // Forgets names down to three quarters of kMaxNames, so that this runs
    // once in many names and not at every one.
    void forgetNames();
    QHash<QString, Named> m_names;
    quint64 m_nameOrder = 0;
    QSet<QString> m_present;

    RyAirFileListDelegate* m_delegate = nullptr;
    RyAirFileListModel* m_model = nullptr;
    RyFileLoadingFileWidget* m_loadingWidget = nullptr;
    std::unique_ptr<RyAirLoadFileThread> m_loader;
    int m_pendingLoads = 0;

    QFrame* m_fileListFrame = nullptr;
    QPushButton* m_copyBtn = nullptr;
    QPushButton* m_copyBtnText = nullptr;
    QPushButton* m_delBtn = nullptr;
    QPushButton* m_delBtnText = nullptr;
    QCheckBox* m_checkBox = nullptr;
    QPushButton* m_fileBtn = nullptr;
    QPushButton* m_picBtn = nullptr;
    QLabel* m_fileLine = nullptr;
    QLabel* m_picLine = nullptr;
    QButtonGroup* m_buttonGroup = nullptr;
    QStackedWidget* m_stackedWidget = nullptr;
    QWidget* m_listViewpage = nullptr;
    QWidget* m_emptypage = nullptr;
    QListView* m_listView = nullptr;
};
