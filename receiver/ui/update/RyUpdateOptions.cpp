#include "RyUpdateOptions.h"

#include "UpdateMain.h"

#include <QCoreApplication>
#include <QDebug>

void ryUpdateInitResources()
{
    Q_INIT_RESOURCE(ryupdate);
}

QString RyUpdateOptions::folder() const
{
    return programDir.isEmpty() ? QCoreApplication::applicationDirPath() : programDir;
}

void RyUpdateOptions::apply(UpdateMain* main) const
{
    if (!serviceHost.isEmpty())
        main->setServiceHost(serviceHost);
    main->setDownloadPage(downloadPage);
    main->setTransferTimeout(transferTimeoutMs);
    if (endProcess) {
        main->setEndProcess(endProcess);
    } else {
        main->setEndProcess([](int code) {
            qDebug() << "handed over to the update ==========" << "ending with" << code;
            QCoreApplication::exit(code);
        });
    }
    if (prepare)
        prepare(main);
}
