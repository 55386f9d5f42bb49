#pragma once
// The receiver's update window: the new version with its size and
// description, ignore or accept, the download progress, and the install
// button that hands over to the package or the updater program. It owns
// the update controller that downloads and installs.
#include <QDialog>
#include <QString>
#include <QVariantMap>

class UpdateMain;

namespace Ui {
class UpdateProgramDialog;
}

class UpdateProgramDialog : public QDialog {
    Q_OBJECT
public:
    // The progress bar counts thousandths of the download.
    static constexpr int kProgressRange = 1000;

    explicit UpdateProgramDialog(QWidget* parent = nullptr);
    ~UpdateProgramDialog() override;

    // 1: the receiver's logo, 2: the product logo; other values change nothing.
    void setLogo(int kind);
    // A forced update hides the ignore and the close button.
    void setForceUpdate(bool force);
    // info: "ver", "content", "totalsize" (bytes). Loads the pending update
    // from update.ini of the program folder into the dialog's controller.
    void setInfo(QVariantMap info);
    // True until a download failed.
    bool downloadResult() const { return m_downloadResult; }

    // The folder whose config/update.ini holds the update (default: the
    // application's folder).
    void setProgramDir(const QString& dir) { m_programDir = dir; }
    UpdateMain* updateMain() const { return m_updateMain; }

signals:
    void startUpdate();
    void startInstall();

public slots:
    void on_ignoreBtn_clicked();
    void on_acceptBtn_clicked();
    void on_closeButton_clicked();
    void on_installBtn_clicked();
    void setDownloadPercent(qint64 bytesReceived, qint64 bytesTotal);
    void onDownloadFinished(bool finished);
    void onUpdateInfo(int totalSize, QString versioncontent);

private:
    void setButtonsEnabled(bool enabled);
    // Whether what is about to be installed is still the signed update.
    bool installAllowed();

    Ui::UpdateProgramDialog* ui;
    UpdateMain* m_updateMain = nullptr;
    QString m_programDir;
    bool m_downloadResult = true;
    bool m_installing = false;
};
