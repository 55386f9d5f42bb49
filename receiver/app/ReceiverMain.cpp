#include "ReceiverMain.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QLibraryInfo>
#include <QThread>

#include <cstdio>

#include "DisplayScale.h"
#include "MainWidget.h"
#include "ProcessByName.h"
#include "ProcessTable.h"
#include "QuitOnSignal.h"
#include "ReceiverLog.h"
#include "ReceiverFont.h"
#include "ReceiverTranslation.h"
#include "RyMainControl.h"
#include "RyMessageDialog.h"
#include "RySingleApplication.h"

namespace startup {

namespace {

constexpr int kShowTimeoutMs = 2000;
// What a second start says on its terminal.
constexpr const char* kAlreadyRunsShown =
    "Visorra already runs (this program, this user): its window was brought forward.";
constexpr const char* kAlreadyRunsNotShown =
    "Visorra already runs (this program, this user), but it did not answer: its window was not brought forward.";
constexpr int kSenderEndWaitMs = 3000;

QString trMain(const char* text)
{
    return QCoreApplication::translate("main", text);
}

// Whether the receiver may go on: the sender program is not running, or
// the user agreed to close it.
bool senderProgramClosed()
{
    auto table = platform::ProcessTable::create();
    if (!platform::isProcessRunning(*table, kSenderProgram))
        return true;
    const int answer = RyMessageDialog::showMessage(
        trMain("The sender is running. Opening the sender forces the receiver to be closed,Do you want to "
               "continue?"),
        trMain("title"), true, false);
    if (answer != 1)
        return false;
    const int told = platform::endProcessesNamed(*table, kSenderProgram);
    qDebug() << "sender program ==========" << "asked to end:" << told;
    // Give it a moment to go, as waiting for the closing tool would; one
    // that stays (another user's) does not keep the receiver from starting.
    QElapsedTimer waited;
    waited.start();
    while (told > 0 && waited.elapsed() < kSenderEndWaitMs && platform::isProcessRunning(*table, kSenderProgram))
        QThread::msleep(50);
    return true;
}

}  // namespace

int runReceiver(int argc, char** argv)
{
    // The log file (when one is named) belongs to the receiver that runs:
    // nothing goes there before the single-instance check has spoken.
    ReceiverLog::holdUntilDecided();
    for (int pass = 1;; ++pass) {
        // 1. - 2.
        applyDisplayScale(argv[0]);
        RySingleApplication app(argc, argv, true);

        // 3. The program folder is the working folder and a library path.
        const QString folder = QCoreApplication::applicationDirPath();
        QDir::setCurrent(folder);
        const QString plugins = QLibraryInfo::location(QLibraryInfo::PluginsPath);
        QCoreApplication::removeLibraryPath(plugins);
        QCoreApplication::addLibraryPath(plugins);
        QCoreApplication::addLibraryPath(folder);

        // 4. One receiver per program file and user. The one that runs
        // keeps its log; the person who started this one is told in one
        // line on standard output.
        if (app.isRunning()) {
            ReceiverLog::leaveToTheRunning();
            const bool sent = app.sendMessage(QStringLiteral("show"), kShowTimeoutMs);
            qDebug() << "another instance runs ==========" << "show sent:" << sent;
            std::printf("%s\n", sent ? kAlreadyRunsShown : kAlreadyRunsNotShown);
            std::fflush(stdout);
            return 0;
        }
        ReceiverLog::begin();

        // 5. - 6.
        app.setQuitOnLastWindowClosed(false);
        installTranslation(app);

        // Ctrl-C and SIGTERM end the receiver as its close button does.
        QuitOnSignal quitOnSignal;

        // 7.
        if (!senderProgramClosed())
            return -1;

        // 8. The font with the Chinese glyphs.
        installInterfaceFont();

        // 9. A changed display: build the application again, at most a few
        // times (a display whose scale does not follow still gets a window).
        if (checkDisplayChange()) {
            if (pass < kMaxDisplayPasses) {
                qDebug() << "display changed ==========" << "restart" << pass;
                continue;
            }
            qWarning() << "display changed ==========" << "still changing after" << pass << "passes: going on";
        }

        // 10.
        app.setApplicationDisplayName(trMain("Visorra"));
        int result = 0;
        {
            RyMainControl control;
            app.setActivationWindow(control.mainWindow());
            QObject::connect(&app, &RySingleApplication::messageReceived, &control, [&control](const QString& m) {
                qDebug() << "messageReceived ==========" << m;
                control.showWindow();
            });
            result = app.exec();
        }
        return result;
    }
}

}  // namespace startup
