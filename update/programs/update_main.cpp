// update: installs a downloaded update of the program folder it lies in, or
// shows the update dialog when an update is offered but not yet downloaded.
#include "UpdaterLock.h"
#include "UpdateDialog.h"
#include "UpdateMain.h"
#include "UpdateSystem.h"
#include "UpdateUi.h"
#include "UpdaterStart.h"

#include <QApplication>
#include <QDebug>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    UpdaterLock instance(QStringLiteral("update"));
    if (!instance.tryLock())
        return 0;

    const QString dir = startUpdaterProgram();
    qDebug() << "start update";

    // Nothing is run with other rights: the install is done by the user
    // that owns the program folder, or not at all.
    if (!ownsFolder(dir)) {
        qWarning().noquote() << "the program folder" << dir << "belongs to another user; no install";
        UpdateMessageBoxes().information(
            QCoreApplication::translate("QObject", "Information"),
            QCoreApplication::translate("QObject",
                                        "Dear customers, the upgrade program needs administrator privileges to run"),
            QCoreApplication::translate("QObject", "OK"));
        return 0;
    }

    UpdateMain main;
    main.setConfigDir(dir);
    main.setInstallInProcess(true);
    if (main.isMovePending()) {
        main.startUpdate();
    } else if (main.isUpdateOffered()) {
        UpdateDialog dialog;
        dialog.setInfo(main.dialogInfo());
        dialog.updateMain()->setInstallInProcess(true);
        qDebug() << "show update dialog";
        dialog.exec();
    }
    return 0;
}
