#pragma once
#include <QMetaType>
#include <QString>

// One entry of the video wall: a live cast, an AirPlay mirror or a media
// file played for a sender. Plain value, copied freely.
struct RyAirVideoInfo {
    enum Type { Live = 1, VideoFile = 3, AudioFile = 4 };

    QString id;           // unique key: sender user id, or "airplay_<n>"
    QString name;         // text of the cell's name label
    int type = Live;      // 1 live, 3 video file, 4 audio file
    int rotate = 0;       // degrees, handed to the renderer's orientation
    bool full = false;    // never set by writers; full screen lives in the wall
    bool reserved = false;
    bool control = false; // the receiver's user may steer the sender's PC
    int width = -1;       // size announced when the cast started, -1 for none
    int height = -1;
    bool airPlay = false;
};

Q_DECLARE_METATYPE(RyAirVideoInfo)
