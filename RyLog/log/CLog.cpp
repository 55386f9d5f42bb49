#include "CLog.h"

#include "DebugOutput.h"
#include "QBreakpadHandler.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>
#include <QThread>

#include <atomic>

class CLogPrivate {
public:
    std::unique_ptr<QFile> file;
    bool showLog = true;
};

namespace {

// The process-wide instance while it lives; set once when it is made and
// cleared by its destructor. Other CLog objects never touch it.
std::atomic<CLog*> g_instance{nullptr};

QString typeTag(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg: return QStringLiteral("[Debug]");
    case QtWarningMsg: return QStringLiteral("[Warning]");
    case QtCriticalMsg: return QStringLiteral("[Critical]");
    case QtFatalMsg: return QStringLiteral("[Fatal]");
    case QtInfoMsg: return QString();
    }
    return QString();
}

void clogMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type == QtWarningMsg && text.contains(QLatin1String("libpng")))
        return;
    const QString tag = typeTag(type);
    const QString time = QStringLiteral("[%1]").arg(
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss-z")));
    const QString place = QStringLiteral("[%1][%2]")
                              .arg(QString::fromUtf8(context.file ? context.file : ""))
                              .arg(context.line);
    const QString function = QStringLiteral("[%1]").arg(QString::fromUtf8(context.function ? context.function : ""));
    if (text.contains(QLatin1String("QPainter::setRenderHint")))
        return;

    CLog* log = CLog::instance();
    if (type == QtFatalMsg && QThread::currentThread() == log->thread()) {
        // Qt ends the process as soon as this returns: a queued line would
        // never be written. On the log's own thread it can be written now.
        log->log(tag + time, place + function, text, int(type));
        return;
    }
    QMetaObject::invokeMethod(log, "log", Qt::QueuedConnection, Q_ARG(QString, tag + time),
                              Q_ARG(QString, place + function), Q_ARG(QString, text), Q_ARG(int, int(type)));
}

} // namespace

CLog::CLog(QObject* parent)
    : QObject(parent)
    , d(std::make_unique<CLogPrivate>())
{
}

CLog::~CLog()
{
    closeLog();
    // The process-wide instance goes at exit: messages sent after that
    // must not reach it.
    if (this == g_instance.load()) {
        QtMessageHandler previous = qInstallMessageHandler(nullptr);
        if (previous != clogMessageHandler)
            qInstallMessageHandler(previous);
        g_instance.store(nullptr);
    }
}

CLog* CLog::instance()
{
    // Made and registered once, under the guard of the static's
    // initialisation: every logging thread calls this, none writes.
    static CLog* const log = [] {
        static CLog made;
        g_instance.store(&made);
        return &made;
    }();
    return log;
}

void CLog::installLog(const QString& path)
{
    QBreakpadHandler::instance()->setDumpPath(QStringLiteral("logs/crashes"));
    qInstallMessageHandler(clogMessageHandler);
    const QFileInfo info(path);
    QDir().mkpath(info.absolutePath());
    d->file = std::make_unique<QFile>(path);
    d->file->open(QIODevice::WriteOnly | QIODevice::Append);
}

void CLog::setShowLog(bool show)
{
    d->showLog = show;
}

void CLog::closeLog()
{
    if (d->file)
        d->file->close();
}

void CLog::log(const QString& outLine, const QString& line, const QString& msg, int type)
{
    Q_UNUSED(type)
    writeLog(outLine + line + msg + QStringLiteral("\r\n"));
}

void CLog::writeLog(const QString& line)
{
    if (d->showLog)
        DebugOutput::write(line);
    if (d->file && d->file->isOpen()) {
        QTextStream stream(d->file.get());
        stream << line << "\n";
        stream.flush();
        d->file->flush();
    }
}
