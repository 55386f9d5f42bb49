#include "XdgDocumentLauncher.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QUrl>

#include <memory>

namespace platform {

std::unique_ptr<DocumentLauncher> DocumentLauncher::create()
{
    return std::make_unique<XdgDocumentLauncher>();
}

void XdgDocumentLauncher::open(const QString& path, Failed failed)
{
    // Owned by the application: it may outlive whoever asked.
    auto* process = new QProcess(QCoreApplication::instance());
    process->setProgram(QStringLiteral("xdg-open"));
    // As a file URL, every byte of the name escaped: a name that looks
    // like an option or a URL of its own stays the file's name.
    process->setArguments({QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)});
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->setStandardInputFile(QProcess::nullDevice());
    auto started = std::make_shared<QElapsedTimer>();
    started->start();
    const int decideMs = m_decideMs;
    QObject::connect(process, &QProcess::errorOccurred, process, [process, failed](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        if (failed)
            failed(QStringLiteral("xdg-open could not be started: %1").arg(process->errorString()));
        process->deleteLater();
    });
    QObject::connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), process,
                     [process, failed, started, decideMs](int code, QProcess::ExitStatus status) {
                         const bool answer = started->elapsed() < decideMs;
                         if (answer && failed && (status != QProcess::NormalExit || code != 0))
                             failed(status == QProcess::NormalExit
                                        ? QStringLiteral("xdg-open ended with code %1").arg(code)
                                        : QStringLiteral("xdg-open crashed"));
                         process->deleteLater();
                     });
    process->start();
}

}  // namespace platform
