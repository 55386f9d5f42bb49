#pragma once
#include <QString>
#include <QStringList>

// Which media the receiver plays for a sender (the command protocol refuses
// the rest before a cell is made, and a cell opens nothing else): a regular
// file (not a link) that lies, after resolving every link, under that
// sender's folder of the received-files folder, or a file of that sender
// under this receiver's own upload URL
// ("http://<own address>:1989/www/files/<sender>/<name>").
struct RyMediaSources {
    QString filesRoot;       // the received-files folder
    QStringList uploadBases; // e.g. "http://10.0.0.5:1989/www/files"; empty: every own IPv4 address

    // The receiver's defaults: the data folder's "files" and port 1989.
    static RyMediaSources defaults();

    bool allows(const QString& path, const QString& senderId) const;
};
