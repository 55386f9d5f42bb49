#pragma once
// Names that come from senders and end up in file paths. The one rule of
// the receiver for a sender-given file or folder name: the session
// commands, the upload server, the media sources and the received-files
// views all ask here.
#include <QString>

namespace ryair {

// Whether name can be used as one file or folder name inside our own
// folders: not empty, not "." or "..", no "/" or "\", no NUL or any other
// control character (C0, DEL and C1).
bool isPlainPathComponent(const QString& name);

// The last "/"-separated part of a URL or path ("" when it ends in "/").
QString lastPathPart(const QString& url);

// The file name a URL names: its last "/"-separated part with percent
// escapes decoded as UTF-8. Upload replies escape the name in the URL
// ("%E4%BD%9C%E4%B8%9A.pdf" for the file 作业.pdf); a part without escapes
// reads as it is, and a "%" that starts no escape stays. The result still
// has to pass isPlainPathComponent: "%2F", "%00" and the like decode to
// names that do not.
QString fileNameFromUrl(const QString& url);

}  // namespace ryair
