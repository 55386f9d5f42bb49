#include "UpdaterStart.h"

#include "UpdateSystem.h"
#include "UpdaterLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>

QString startUpdaterProgram()
{
    const QString dir = QCoreApplication::applicationDirPath();
    QDir::setCurrent(dir);

    // Qt's own plug-ins first, then any beside the program in front of them.
    QStringList paths = QCoreApplication::libraryPaths();
    const QString plugins = QLibraryInfo::location(QLibraryInfo::PluginsPath);
    paths.removeAll(plugins);
    paths.prepend(plugins);
    paths.removeAll(dir);
    paths.prepend(dir);
    QCoreApplication::setLibraryPaths(paths);

    UpdaterLog::setProgramDir(dir);
    qInstallMessageHandler(updaterMessageHandler);
    loadUpdateTranslation();
    return dir;
}
