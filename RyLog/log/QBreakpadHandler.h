#pragma once
#include <QString>

// The crash-report kit of the log library: one per process. A dump path
// (relative paths count from the program's own folder) is created when
// missing, and once it exists the process's crash handler writes a report
// there for every crash. When the folder cannot be made, no handler is
// installed.
class QBreakpadHandler {
public:
    static QBreakpadHandler* instance();

    void setDumpPath(const QString& path);
    // The folder in use, absolute; empty while no handler is installed.
    QString dumpPath() const;

private:
    QBreakpadHandler() = default;
    QString m_dumpPath;
};
