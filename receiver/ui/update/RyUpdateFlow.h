#pragma once
// The receiver's update flow, owned by the application controller: the
// background check at start, whose answer marks the about page, and the
// update dialog behind the about page's update button. The flow speaks to
// the main window only through its signals.
#include "RyUpdateCheck.h"
#include "RyUpdateOptions.h"

#include <QObject>
#include <QPointer>
#include <QString>

class QWidget;
class UpdateMain;
class UpdateProgramDialog;

class RyUpdateFlow : public QObject {
    Q_OBJECT
public:
    // window: the dialog's parent (the main window; may be null).
    RyUpdateFlow(RyUpdateOptions options, QWidget* window, QObject* parent = nullptr);
    ~RyUpdateFlow() override;

public slots:
    // The background check at start; again on the user's request (one
    // still on its way is not sent twice).
    void checkForUpdate();

public:
    // The last background check found an update.
    bool hasUpdate() const;

    RyUpdateCheck* check() const { return m_check; }
    UpdateMain* flowMain() const { return m_flowMain; }

    // Where a downloaded updater program waits: the file list's download
    // folder of this program folder + "/update".
    QString downloadedUpdaterPath() const;

public slots:
    // On the user's request: shows the update dialog when an update is
    // offered and either downloaded or forced.
    void runUpdateDialog();

signals:
    void updateInfoChanged(bool hasUpdate, QString version);
    // Each check's end, the one at start and those asked for again.
    void checkEnded(RyUpdateCheck::Result result);
    void showAsh();
    void hideAsh();
    void restorePage(bool downloaded);
    // The dialog is about to run modally.
    void dialogShown(UpdateProgramDialog* dialog);

private:
    void replaceUpdater();

    RyUpdateOptions m_options;
    QPointer<QWidget> m_window;
    RyUpdateCheck* m_check = nullptr;
    UpdateMain* m_flowMain = nullptr;
};
