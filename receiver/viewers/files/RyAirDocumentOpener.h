#pragma once
#include <QString>
#include <QStringList>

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

// Checks and opens through QDesktopServices::openUrl. suffixes default to the
// files page's document suffixes. Returns whether the file was handed on.
bool open(const QString& filesRoot, const QString& senderId, const QString& file);
bool open(const QString& filesRoot, const QString& senderId, const QString& file, const QStringList& suffixes);

} // namespace RyAirDocumentOpener
