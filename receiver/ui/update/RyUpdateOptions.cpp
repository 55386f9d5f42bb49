#include "RyUpdateOptions.h"

#include "UpdateMain.h"

#include <QCoreApplication>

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
    main->setTransferTimeout(transferTimeoutMs);
    if (prepare)
        prepare(main);
}
