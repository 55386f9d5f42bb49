#pragma once
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

#include "DocumentLauncher.h"

class QWidget;

// Opens a received file with the desktop's default application, but only a
// file a sender really uploaded: a regular file (not a link) whose real path
// lies inside that sender's own folder of the received-files folder, with one
// of the allowed suffixes. Anything else is refused and logged. Used by the
// files page and for a sender's request to open one of its documents.
namespace RyAirDocumentOpener {

// Empty when file may be opened for senderId, else why not.
QString refusal(const QString& filesRoot, const QString& senderId, const QString& file,
                const QStringList& suffixes);

// The sender folder a path lies in: its first component below filesRoot, or
// empty when the path is not below filesRoot or lies directly in it.
QString senderOf(const QString& filesRoot, const QString& file);

// Checks and hands the file to the desktop's application for its type.
// suffixes default to the files page's document suffixes. Returns whether
// the file may be opened. It is handed on unless it is being opened or
// was opened a moment ago, in the senders' turn, one at a time per sender
// and a few at a time in all (RyDocumentOpenQueue). When the desktop then
// finds no application for it, or the application fails to start, a
// notice centred on noticeOn's window tells the room (none without
// noticeOn; the log says why anyway).
bool open(const QString& filesRoot, const QString& senderId, const QString& file, QWidget* noticeOn = nullptr);
bool open(const QString& filesRoot, const QString& senderId, const QString& file, const QStringList& suffixes,
          QWidget* noticeOn = nullptr);

// What became of a sender's request to open one of its documents.
enum class Asked {
    Refused,  // not a document the sender may have opened: nothing happens
    Taken,    // it waits its turn or is being opened (or just was)
    Busy,     // the line of documents to open is full, or the sender's own
              // request still waits in it: nothing was taken
};
// As open with the document suffixes, for a sender's request.
Asked ask(const QString& filesRoot, const QString& senderId, const QString& file, QWidget* noticeOn = nullptr);
// What became of a click of the person at the room's own screen.
enum class RoomOpen {
    Refused,    // not a received file that may be opened: nothing happens
    Started,    // handed to the desktop now, in a viewer of its own
    Waits,      // the most programs run already: it opens once one ends
    Duplicate,  // it is being opened, waits, shows, or was opened a moment ago
    Busy,       // too many of the room's clicks wait already: nothing was taken
};
// As open, for the person at the room's own screen: the file's sender is
// read from its path, and the room's clicks go first, each opened at once
// while programs may run. Each click is answered on noticeOn's window: a
// notice when it waits (and why), when it is open or being opened already,
// when it is refused or finds too many waiting, and when it fails.
RoomOpen openForRoom(const QString& filesRoot, const QString& file, const QStringList& suffixes,
                     QWidget* noticeOn = nullptr);
// The sender left: its request that still waits goes.
void forgetSender(const QString& senderId);

// What hands files to the desktop from here on (tests put a recording one
// there); null: the system's own. Forgets what was being opened.
void setLauncher(std::unique_ptr<platform::DocumentLauncher> launcher);
// The steady clock in milliseconds that "a moment ago" is read on (tests
// set their own); null: the system's.
void setClock(std::function<qint64()> clock);

// The notice's text for a file that could not be opened (its name
// shortened in the middle when long): that no program opens its kind of
// file, or that it could not be opened.
QString failureNotice(const QString& file, bool noApplication = false);
// The notice's text for a room's click that did not start at once.
QString roomNotice(const QString& file, RoomOpen what);

} // namespace RyAirDocumentOpener
