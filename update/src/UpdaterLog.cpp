#include "UpdaterLog.h"

#include "UpdateIni.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QSettings>

#include <cstdio>
#include <memory>

namespace {

struct LogState {
    QMutex mutex;
    QString programDir;
    std::function<QDateTime()> clock;
    std::unique_ptr<QFile> file;
    bool opened = false;
};

LogState& state()
{
    static LogState s;
    return s;
}

QString programDirOf(LogState& s)
{
    if (!s.programDir.isEmpty())
        return s.programDir;
    return QCoreApplication::applicationDirPath();
}

void openLogFile(LogState& s, const QDateTime& now)
{
    s.opened = true;
    const QString dir = programDirOf(s);
    QDir().mkpath(dir + QStringLiteral("/logs"));
    const QString path =
        dir + QStringLiteral("/logs/update_") + now.toString(QStringLiteral("yyyy-MM-dd-hh-mm-ss")) + QStringLiteral(".txt");
    s.file = std::make_unique<QFile>(path);
    // Appended to, so that a second run in the same second keeps the first
    // run's records.
    if (!s.file->open(QIODevice::WriteOnly | QIODevice::Append))
        s.file.reset();

    QDir().mkpath(dir + QStringLiteral("/config"));
    std::unique_ptr<QSettings> upload(openUpdateIni(dir + QStringLiteral("/config/upload.ini")));
    QStringList files = upload->value(QStringLiteral("system/logfiles")).toStringList();
    files.append(path);
    upload->setValue(QStringLiteral("system/logfiles"), files);
    upload->sync();
}

}  // namespace

namespace UpdaterLog {

void setProgramDir(const QString& dir)
{
    QMutexLocker lock(&state().mutex);
    state().programDir = dir;
}

void setClock(std::function<QDateTime()> clock)
{
    QMutexLocker lock(&state().mutex);
    state().clock = std::move(clock);
}

void reset()
{
    QMutexLocker lock(&state().mutex);
    state().file.reset();
    state().opened = false;
}

QString filePath()
{
    QMutexLocker lock(&state().mutex);
    return state().file ? state().file->fileName() : QString();
}

QString formatRecord(QtMsgType type, const QMessageLogContext& context, const QString& text, const QDateTime& now)
{
    QString tag;
    switch (type) {
    case QtDebugMsg:
        tag = QStringLiteral("[Debug]");
        break;
    case QtWarningMsg:
        if (text.contains(QLatin1String("libpng")))
            return QString();
        tag = QStringLiteral("[Warning]");
        break;
    case QtCriticalMsg:
        tag = QStringLiteral("[Critical]");
        break;
    case QtFatalMsg:
        tag = QStringLiteral("[Fatal]");
        break;
    case QtInfoMsg:
        break;
    }
    return QStringLiteral("%1%2%3%4 %5\r\n")
        .arg(QLatin1Char('[') + now.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")) + QLatin1Char(']'), tag,
             QLatin1Char('[') + QString::fromUtf8(context.file ? context.file : "") + QStringLiteral("][") +
                 QString::number(context.line) + QLatin1Char(']'),
             QLatin1Char('[') + QString::fromUtf8(context.function ? context.function : "") + QLatin1Char(']'), text);
}

}  // namespace UpdaterLog

void updaterMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    // A message sent while this thread writes one (Qt warning about the log
    // file, say) is not logged again.
    static thread_local bool busy = false;
    if (busy)
        return;
    busy = true;
    LogState& s = state();
    QMutexLocker lock(&s.mutex);
    const QDateTime now = s.clock ? s.clock() : QDateTime::currentDateTime();
    const QString record = UpdaterLog::formatRecord(type, context, text, now);
    if (!record.isEmpty()) {
        const QByteArray bytes = record.toUtf8();
        std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
        std::fflush(stderr);
        if (!s.opened)
            openLogFile(s, now);
        if (s.file) {
            s.file->write(bytes);
            s.file->write("\n");
            s.file->flush();
        }
    }
    busy = false;
}
