#include "XdgDocumentLauncher.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTimer>
#include <QUrl>

#include <memory>

namespace platform {

namespace {

// xdg-open's code when it knows no way to open the file.
constexpr int kNoMethod = 3;

}  // namespace

std::unique_ptr<DocumentLauncher> DocumentLauncher::create()
{
    return std::make_unique<XdgDocumentLauncher>();
}

void XdgDocumentLauncher::open(const QString& path, Finished finished)
{
    openWatched(path, std::move(finished), [] {});
}

void XdgDocumentLauncher::openWatched(const QString& path, Finished finished, std::function<void()> ended)
{
    // Owned by the application: it may outlive whoever asked.
    auto* process = new QProcess(QCoreApplication::instance());
    process->setProgram(QStringLiteral("xdg-open"));
    // As a file URL, every byte of the name escaped: a name that looks
    // like an option or a URL of its own stays the file's name.
    process->setArguments({QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)});
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->setStandardInputFile(QProcess::nullDevice());
    // The one answer, whichever comes first.
    auto answer = std::make_shared<Finished>(std::move(finished));
    auto tell = [answer](Outcome::Kind kind, const QString& why) {
        if (!*answer)
            return;
        const Finished f = std::move(*answer);
        *answer = nullptr;
        f(Outcome{kind, why});
    };
    // Told when the process is deleted, however it ended; not while the
    // application itself goes (it takes the process with it).
    QObject::connect(process, &QObject::destroyed, [ended = std::move(ended)] {
        if (!QCoreApplication::closingDown())
            ended();
    });
    auto* decide = new QTimer(process);
    decide->setSingleShot(true);
    QObject::connect(decide, &QTimer::timeout, process, [tell] { tell(Outcome::Opened, QString()); });
    QObject::connect(process, &QProcess::errorOccurred, process, [process, tell](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        tell(Outcome::Failed, QStringLiteral("xdg-open could not be started: %1").arg(process->errorString()));
        process->deleteLater();
    });
    QObject::connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), process,
                     [process, tell](int code, QProcess::ExitStatus status) {
                         if (status != QProcess::NormalExit)
                             tell(Outcome::Failed, QStringLiteral("xdg-open crashed"));
                         else if (code == kNoMethod)
                             tell(Outcome::NoApplication, QStringLiteral("xdg-open ended with code %1").arg(code));
                         else if (code != 0)
                             tell(Outcome::Failed, QStringLiteral("xdg-open ended with code %1").arg(code));
                         else
                             tell(Outcome::Opened, QString());
                         process->deleteLater();
                     });
    decide->start(m_decideMs);
    process->start();
}

}  // namespace platform
