#pragma once
#include <QMetaType>
#include <QString>

// One picture of the pictures page.
struct RyAirPicRecord {
    bool checked = false;
    QString path;
    QString senderName;
    // The user id of the sender (who may have left since).
    QString senderId;
    // Its thumbnail is still being written: nothing is drawn for it yet.
    bool thumbnailPending = false;
};

// The model's display role hands the delegate a pointer to the row's record.
Q_DECLARE_METATYPE(RyAirPicRecord*)
