#pragma once
// The window of the updater when an update is offered: the new version and
// its description with ignore and upgrade, then the download progress, then
// the button that installs.
#include <QDialog>
#include <QPointer>
#include <QVariantMap>

#include "UpdateMain.h"

namespace Ui {
class UpdateDialog;
}

class UpdateDialog : public QDialog {
    Q_OBJECT
public:
    explicit UpdateDialog(QWidget* parent = nullptr);
    ~UpdateDialog() override;

    // The program folder whose update.ini the dialog works on; by default
    // the folder of the running program. Set before setInfo.
    void setProgramDir(const QString& dir) { m_programDir = dir; }
    void setInfo(QVariantMap info);
    UpdateMain* updateMain() const { return m_main; }
    Ui::UpdateDialog* form() const { return m_ui; }
    // An install started from the dialog runs (it processes events while
    // it waits for the client to end).
    bool installing() const { return m_installing; }

public slots:
    void onDealPercent(qint64 cur, qint64 total);
    void onDownloadFinished(bool isSuccessed);
    void on_btnReboot_clicked();
    void on_btnIgnore_clicked();
    void on_btnUpdate_clicked();

private:
    // Installs once: the buttons stay disabled until it is over, and a
    // click that comes meanwhile starts nothing.
    void install();
    void setButtonsEnabled(bool enabled);

    Ui::UpdateDialog* m_ui;
    bool m_installing = false;
    QPointer<UpdateMain> m_main;
    QString m_programDir;
};
