#include "NmcliWifiKeyReader.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include <memory>

NmcliWifiKeyReader::NmcliWifiKeyReader(QObject* parent, const QString& program, int timeoutMs)
    : WifiKeyReader(parent)
    , m_program(program.isEmpty() ? QStandardPaths::findExecutable(QStringLiteral("nmcli")) : program)
    , m_timeoutMs(timeoutMs)
{
}

QString NmcliWifiKeyReader::parseKey(const QByteArray& output)
{
    QByteArray line = output;
    const int end = line.indexOf('\n');
    if (end >= 0)
        line.truncate(end);
    if (line.endsWith('\r'))
        line.chop(1);
    QString key;
    const QString text = QString::fromUtf8(line);
    for (int i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('\\') && i + 1 < text.size()
            && (text.at(i + 1) == QLatin1Char(':') || text.at(i + 1) == QLatin1Char('\\')))
            ++i;
        key += text.at(i);
    }
    return key;
}

void NmcliWifiKeyReader::read(const QString& profile)
{
    if (m_program.isEmpty()) {
        QTimer::singleShot(0, this, [this, profile] { emit keyRead(profile, QString()); });
        return;
    }
    auto* process = new QProcess(this);
    process->setStandardErrorFile(QProcess::nullDevice());
    auto done = std::make_shared<bool>(false);
    auto finish = [this, profile, done](const QString& key) {
        if (*done)
            return;
        *done = true;
        emit keyRead(profile, key);
    };
    // The process object goes once the program has ended (also after a kill).
    connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            [process, finish](int code, QProcess::ExitStatus status) {
                const QByteArray out = process->readAllStandardOutput();
                finish(status == QProcess::NormalExit && code == 0 ? parseKey(out) : QString());
                process->deleteLater();
            });
    connect(process, &QProcess::errorOccurred, this, [process, finish](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            finish(QString());
            process->deleteLater();
        }
    });
    QTimer::singleShot(m_timeoutMs, process, [process, finish] {
        process->kill();
        finish(QString());
    });
    // The profile name is one argument, whatever blanks it holds.
    process->start(m_program, {QStringLiteral("-s"), QStringLiteral("-g"),
                               QStringLiteral("802-11-wireless-security.psk"), QStringLiteral("connection"),
                               QStringLiteral("show"), QStringLiteral("id"), profile});
}
