#pragma once
// What the updaters ask of the system: rights, starting programs, folders,
// digests and the names of files that make up an update.
#include <QByteArray>
#include <QString>
#include <QStringList>

// The fixed program names in the program folder. The client restarted after
// an install is always the receiver, whatever update.ini says.
extern const char* const kUpdateClientProgram;   // "Visorra"
extern const char* const kUpdaterProgram;         // "update"

// Whether the process runs with the system administrator's rights (root).
bool isUserAdmin();

// Whether this process may install into folder: it runs as the user that
// owns the folder. Nothing is ever run with other rights than the caller's.
bool ownsFolder(const QString& folder);

// Starts program detached, as this user, with arguments and working folder;
// false when it could not be started.
bool startDetachedProgram(const QString& program, const QStringList& arguments, const QString& workingDir);

// Creates the folder that contains path, with all missing parents.
void makeParentDir(const QString& path);

// True when name is one plain path component: not empty, not "." or "..",
// and without "/", "\" or ":".
bool isPlainComponent(const QString& name);

// The text after the last "/" of a URL or path.
QString lastPathPart(const QString& text);

// Digests of a file as lowercase hexadecimal text; empty when the file
// cannot be opened.
QByteArray fileMd5Hex(const QString& path);
QByteArray fileSha256Hex(const QString& path);

// The download folder name made from the program folder: Base64 of its
// UTF-8 path with "=", "-", "+" and "/" removed.
QString downloadFolderName(const QString& programDir);

// Installs the updater's translation ":/resource/update.qm" on the
// application (an empty translator when it cannot be loaded).
void loadUpdateTranslation();

// Ends the event loop of the application with code once it runs (also when
// called before it was entered).
void quitApplicationSoon(int code);
