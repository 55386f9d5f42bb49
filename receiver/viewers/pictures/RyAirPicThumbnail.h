#pragma once
#include <QSize>
#include <QString>

// The small picture written beside a received picture, named after it with
// the marker "_ryp": photo.png -> photo_ryp.png in the same folder. The files
// page and the loader leave such files out of their lists.
namespace RyAirPicThumbnail {

// 146 x 260, whatever the picture's aspect ratio.
QSize size();

// Folder + "/" + the name before the last dot + "_ryp." + the last suffix.
// Using the whole name before the last dot keeps a.b.png and a.c.png apart.
QString thumbnailPath(const QString& picture);

// Whether the thumbnail of picture is there (a plain file, not a link) and
// not older than the picture: a picture received again unchanged needs no
// new one.
bool isCurrent(const QString& picture);

// Loads the picture (within RyAirPicBounds), scales it to size() and saves
// it at thumbnailPath() in the format its suffix names. False when the
// picture cannot be read, is too large, or the thumbnail cannot be written
// (a format without a writer, such as GIF). Any thread.
bool write(const QString& picture);

// The file to draw for a picture in a list: the picture itself for a GIF
// (its first frame), else its thumbnail when that exists, else the picture.
QString drawnFile(const QString& picture);

} // namespace RyAirPicThumbnail
