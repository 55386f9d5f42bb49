#pragma once
// The updater's INI files (config/update.ini, config/upload.ini) go through
// QSettings in a format of our own that writes exactly the text of Qt's INI
// format (values keep Qt's own encoding, so any QSettings INI reader gets
// the same values back), but keeps the keys of the [update] group in the
// order a check writes them instead of Qt's alphabetical order.
#include <QSettings>
#include <QString>
#include <QStringList>

// The settings format, registered with QSettings on first use.
QSettings::Format updateIniFormat();

// Opens path in that format. The folder of path is not created here.
QSettings* openUpdateIni(const QString& path, QObject* parent = nullptr);

// Reorders the text of a Qt INI file: in each section the keys named in
// keyOrder(section) come first, in that order, then the others as they were.
// Exposed for tests.
QByteArray reorderIniText(const QByteArray& text);

// The key order of one section ("update", "exe", ...); empty for others.
QStringList updateIniKeyOrder(const QString& section);
