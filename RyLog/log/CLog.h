#pragma once
#include "RyLogExport.h"

#include <QObject>
#include <QString>
#include <memory>

class CLogPrivate;

// Turns every Qt message of the process into one line
// "[Type][yyyy-MM-dd hh:mm:ss-z][file][line][function]text" + CR LF, written
// to a log file and, while showLog is on, to the debugger output. Lines
// are written on the thread that owns the instance (normally the GUI
// thread), which must run an event loop. installLog also makes crashes
// leave a report under "logs/crashes" in the program's folder.
class RYLOG_EXPORT CLog : public QObject {
    Q_OBJECT
public:
    explicit CLog(QObject* parent = nullptr);
    ~CLog() override;

    // The process-wide instance, made on first use.
    static CLog* instance();

    // Installs the message handler and opens path (made absolute against
    // the working folder, its folders created) for appending.
    void installLog(const QString& path);
    void setShowLog(bool show);
    // Closes the log file; later lines reach only the debugger output.
    void closeLog();

public slots:
    // Writes outLine, line and msg joined, with CR LF; type is not used.
    void log(const QString& outLine, const QString& line, const QString& msg, int type = 3);

private:
    void writeLog(const QString& line);

    std::unique_ptr<CLogPrivate> d;
};
