#pragma once
// The updaters' log: every Qt message of the process becomes one record
// "[yyyy-MM-dd hh:mm:ss][Tag][file][line][function] text" followed by CR LF,
// written to standard error and to program folder/logs/update_<start>.txt,
// which is opened at the first record and listed in config/upload.ini.
#include <QDateTime>
#include <QString>

#include <functional>

void updaterMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& text);

namespace UpdaterLog {

// The folder that gets logs/ and config/upload.ini; by default the
// folder of the running program.
void setProgramDir(const QString& dir);
// The clock of the records and of the file name (tests set their own).
void setClock(std::function<QDateTime()> clock);
// Closes the file, so that the next record opens a new one (tests).
void reset();
// The log file of this process; empty before the first record.
QString filePath();

// One record; empty when the message is dropped.
QString formatRecord(QtMsgType type, const QMessageLogContext& context, const QString& text, const QDateTime& now);

}  // namespace UpdaterLog
