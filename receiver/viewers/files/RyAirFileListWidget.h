#pragma once
#include <QFileInfoList>
#include <QMap>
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
class RyAirFileListWidget : public QWidget {
    Q_OBJECT
public:
    explicit RyAirFileListWidget(QWidget* parent = nullptr);
    ~RyAirFileListWidget() override;

    // Records the display names (elements {"path", "name"}) a sender gave.
    void setFileInfo(const QString& userId, const QString& nickName, const QVariantList& info);
    // Scans folder (the received-files folder, with its trailing "/").
    void loadFiles(const QString& folder);

    // "file" (documents) or "pic" (pictures).
    QString type() const { return m_type; }
    QString folder() const { return m_path; }
    RyAirFileListModel* model() const { return m_model; }
    QString displayName(const QString& path) const { return m_names.value(path); }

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
    QMap<QString, QString> m_names;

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
