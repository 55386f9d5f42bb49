#pragma once
#include <QFileInfo>
#include <QString>
#include <QStringList>

// What the received-files page knows about a file from its name: which of its
// two lists it belongs to, the row icon of a document and the size text.
namespace RyAirFileKinds {

enum Kind { Document, Picture, Other };

// The scan's suffix lists, lower case, in the page's table order.
const QStringList& documentSuffixes();
const QStringList& pictureSuffixes();

// Documents are tried first, then pictures; a list matches when it holds the
// lower-cased complete suffix (after the first dot) or the last suffix, so
// Report.DOCX is a document and a.tar.xlsx a spreadsheet.
Kind kindOf(const QFileInfo& file);

// Resource path of a document's type icon; empty for anything else.
QString documentIcon(const QFileInfo& file);

// Divides by 1024 while the value exceeds 1024, at most three times:
// 1024 -> "1024B", 1536 -> "1KB", 5 GiB -> "5G".
QString sizeText(qint64 bytes);

} // namespace RyAirFileKinds
