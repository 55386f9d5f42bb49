#pragma once
#include <QFileInfo>
#include <QMetaType>
#include <QString>

// One row of the received-files list.
struct RyAirFileRecord {
    bool checked = false;
    // The left button went down on the open (delete) icon and has not left it.
    bool openPressed = false;
    bool deletePressed = false;
    QFileInfo file;
    // The display name a sender gave for the file's path; may be empty.
    QString name;
};

// The model's display role carries a pointer to the row's record, so that the
// delegate reads it and sets the pressed flags in place.
Q_DECLARE_METATYPE(RyAirFileRecord*)
