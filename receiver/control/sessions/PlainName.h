#pragma once
// Names that come from senders and end up in file paths.
#include <QString>

namespace ryair {

// Whether name can be used as one file or folder name inside our own
// folders: not empty, not "." or "..", no "/" or "\", no NUL or other
// control characters.
bool isPlainPathComponent(const QString& name);

// The last "/"-separated part of a URL or path ("" when it ends in "/").
QString lastPathPart(const QString& url);

}  // namespace ryair
