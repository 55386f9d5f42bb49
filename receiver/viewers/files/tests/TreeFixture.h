#pragma once
// Builds small folder trees for the scan and list tests.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

inline void writeFile(const QString& path, const QByteArray& content = QByteArray("x"))
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(content);
}

inline void makeLink(const QString& target, const QString& link)
{
    QDir().mkpath(QFileInfo(link).absolutePath());
    ASSERT_EQ(0, ::symlink(target.toLocal8Bit().constData(), link.toLocal8Bit().constData()))
        << link.toStdString();
}

// Names of the entries relative to root, in list order.
template <class List>
QStringList relativeNames(const QString& root, const List& list)
{
    QStringList names;
    for (const QFileInfo& fi : list)
        names.append(QDir(root).relativeFilePath(fi.filePath()));
    return names;
}
