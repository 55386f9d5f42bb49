#include "GlassRoles.h"
#include "CounterPattern.h"
#include "LagStats.h"
#include "RyAirManager.h"
#include "ScreenCounter.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QObject>
#include <QString>
#include <QTimer>

#include <signal.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <vector>

namespace {

std::atomic<bool> g_stop{false};

void onSignal(int)
{
    g_stop.store(true);
}

void quietDebug(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtDebugMsg || type == QtInfoMsg)
        return;
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
}

// Runs the event loop until a stop signal came.
int runUntilSignalled(QCoreApplication& app)
{
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &app, [&app] {
        if (g_stop.load())
            app.quit();
    });
    poll.start(20);
    return app.exec();
}

void installHandlers()
{
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

} // namespace

int runSenderRole(const RoleArgs& a)
{
    qInstallMessageHandler(quietDebug);
    installHandlers();
    int argc = 1;
    char name[] = "glass_sender";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    RyAirManager manager(nullptr, QString::fromStdString(a.settingsFile));
    manager.startSender(0, a.width, a.height, a.fps, QStringLiteral("127.0.0.1"), a.remoteBase, a.localBase);
    if (!manager.isSending()) {
        std::fprintf(stderr, "the sending object did not start\n");
        return 1;
    }
    runUntilSignalled(app);
    manager.stopSender();
    return 0;
}

int runReceiverRole(const RoleArgs& a)
{
    qInstallMessageHandler(quietDebug);
    installHandlers();
    int argc = 1;
    char name[] = "glass_receiver";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    const CounterPattern pattern(a.counterX, a.counterY);
    std::mutex mutex;
    std::vector<DeliveredPicture> pictures;
    pictures.reserve(200000);
    {
        RyAirManager manager;
        QObject::connect(
            &manager, &RyAirManager::yuvDataChanged, &manager,
            [&](QString, QByteArray data, int width, int height) {
                DeliveredPicture p;
                p.deliveredUs = monotonicMicros(); // first: the picture is here
                CounterValue v;
                if (width > 0 && height > 0 && data.size() >= width * height
                    && pattern.read(reinterpret_cast<const uint8_t*>(data.constData()), width, height, width, &v)) {
                    p.readable = true;
                    p.sequence = v.sequence;
                    p.drawnUs = v.micros;
                }
                std::lock_guard<std::mutex> lock(mutex);
                pictures.push_back(p);
            },
            Qt::DirectConnection);
        manager.startServer(QStringLiteral("glass"), QStringLiteral("127.0.0.1"), a.remoteBase, a.localBase,
                            QStringLiteral("127.0.0.1"));
        runUntilSignalled(app);
    } // the manager stops the cast: no picture comes after this
    std::FILE* out = std::fopen(a.outFile.c_str(), "w");
    if (!out)
        return 1;
    for (const DeliveredPicture& p : pictures)
        std::fprintf(out, "%llu %d %u %u\n", (unsigned long long)p.deliveredUs, p.readable ? 1 : 0,
                     unsigned(p.sequence), unsigned(p.drawnUs));
    std::fclose(out);
    return 0;
}
