#pragma once
// A sender that comes back under ever new user ids, from one machine of the
// senders' LAN: each id logs in to the receiver's server, joins its room,
// connects (command 1), uploads a picture and some documents in one form,
// sends commands 10 naming the picture until its list is full (the command
// past the bound refused with -1007), disconnects (command 2), leaves the
// room and logs out. Shared by the program test and the benchmark.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>

#include <sys/stat.h>

#include <functional>
#include <string>

#include "HubTestSupport.h"
#include "ProgramTestLan.h"
#include "ProgramTestSender.h"
#include "ProgramTestSupport.h"

namespace apptest {

struct FreshIds {
    int ids = 60;
    int entriesPerCommand = 28;  // a command is one signalling packet of 4 KiB at most
    int listEntries = 1000;      // the receiver's bound of one list
    int documents = 40;          // uploaded besides the picture
    int lanAddress = 2;          // the machine: SendersLan::address(lanAddress)
    // Run after each id has left (its number).
    std::function<void(int)> afterEach;
};

struct FreshIdsFigures {
    bool ready = false;
    std::string failure;
    int refused = 0;  // commands past a list's bound refused with -1007
};

// A picture of one colour written to path.
inline bool writeColourPicture(const QString& path, Qt::GlobalColor colour)
{
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(colour);
    return image.save(path);
}

// count entries naming url, "name" p<from> ... .
inline QJsonArray pictureEntries(const QString& url, int from, int count)
{
    QJsonArray out;
    for (int i = from; i < from + count; ++i)
        out.append(QJsonObject{{"url", url}, {"name", QString("p%1.png").arg(i)}});
    return out;
}

// The hostile sender, its files made in tmp.
inline FreshIdsFigures runFreshIds(SendersLan& lan, const HeardReceiver& heard, const QString& tmp,
                                   const FreshIds& setup = FreshIds())
{
    FreshIdsFigures f;
    QStringList files{tmp + "/green.png"};
    if (!writeColourPicture(files.first(), Qt::green)) {
        f.failure = "no picture written";
        return f;
    }
    for (int i = 0; i < setup.documents; ++i) {
        files << tmp + QString("/d%1.pdf").arg(i);
        writeText(files.last(), "%PDF-1.4 x");
    }
    const std::string from = SendersLan::address(setup.lanAddress);
    const QString ip = QString::fromStdString(from);
    const std::string room = heard.room.toStdString();
    for (int id = 0; id < setup.ids; ++id) {
        const QString user = QString("fresh%1").arg(id);
        const std::string who = user.toStdString() + ": ";
        hubtest::Sender fresh;
        if (!enterRoom(fresh, heard, user.toStdString())) {
            f.failure = who + "no login";
            return f;
        }
        const QJsonObject hello = fresh.command(heard.id, 1, QJsonObject(), ip);
        if (hello.value("code").toInt(-99) != 0) {
            f.failure = who + text(hello);
            return f;
        }
        const QJsonObject up = lan.upload(from, user, files);
        QString url;
        for (const QJsonValue& file : up.value("data").toArray())
            if (file.toObject().value("filename").toString() == "green.png")
                url = file.toObject().value("url").toString();
        if (url.isEmpty()) {
            f.failure = who + "upload " + text(up);
            return f;
        }
        for (int at = 0;; at += setup.entriesPerCommand) {
            const QJsonObject pixs{{"pixs", pictureEntries(url, at, setup.entriesPerCommand)}};
            const int code = fresh.command(heard.id, 10, pixs, ip).value("code").toInt(-99);
            if (at + setup.entriesPerCommand > setup.listEntries) {
                f.refused += code == -1007;
                break;
            }
            if (code != 0) {
                f.failure = who + "command 10 at " + std::to_string(at) + ": " + std::to_string(code);
                return f;
            }
        }
        fresh.command(heard.id, 2, QJsonObject(), ip);
        fresh.leaveAndLogOut(room);
        fresh.close();
        if (setup.afterEach)
            setup.afterEach(id);
    }
    f.ready = true;
    return f;
}

struct FolderFigures {
    qint64 listBytes = 0;  // the list files (<id>/<id>.json)
    qint64 diskBytes = 0;  // everything, in blocks on disk
};

inline FolderFigures measureFolder(const QString& folder)
{
    FolderFigures f;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat st {};
        if (::lstat(QFile::encodeName(path).constData(), &st) == 0)
            f.diskBytes += qint64(st.st_blocks) * 512;
        const QFileInfo info(path);
        if (info.fileName() == info.dir().dirName() + ".json")
            f.listBytes += info.size();
    }
    return f;
}

}  // namespace apptest
