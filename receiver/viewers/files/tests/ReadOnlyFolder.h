#pragma once
// Makes a folder read-only for this test process, also when the tests run as
// root (who ignores permission bits): then the folder is bound read-only onto
// itself in a mount namespace of the calling thread's own.
#include <QByteArray>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

inline void makeReadOnly(const QString& folder)
{
    if (::geteuid() != 0) {
        ASSERT_TRUE(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        return;
    }
    const QByteArray path = folder.toLocal8Bit();
    ASSERT_EQ(0, ::unshare(CLONE_NEWNS)) << "unshare: needs CAP_SYS_ADMIN";
    ASSERT_EQ(0, ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr));
    ASSERT_EQ(0, ::mount(path.constData(), path.constData(), nullptr, MS_BIND, nullptr));
    ASSERT_EQ(0, ::mount(nullptr, path.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr));
    // Writing must now fail, or the test proves nothing.
    QFile probe(folder + QStringLiteral("/.probe"));
    ASSERT_FALSE(probe.open(QIODevice::WriteOnly));
}
