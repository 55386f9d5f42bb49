// Quietfetch: downloads an offered update of its program folder in the
// background, with no window, and quits when the download has ended.
#include "UpdaterLock.h"
#include "UpdateMain.h"
#include "UpdaterStart.h"

#include <QApplication>
#include <QDebug>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    UpdaterLock instance(QStringLiteral("Quietfetch"));
    if (!instance.tryLock())
        return 0;
    QApplication::setQuitOnLastWindowClosed(false);

    const QString dir = startUpdaterProgram();
    UpdateMain main;
    main.setConfigDir(dir);
    qDebug().noquote() << "start update" << dir;
    main.setBackground(true);
    if (main.isUpdateOffered()) {
        main.onStartDown();
        return app.exec();
    }
    return 0;
}
