#pragma once
// Makes a folder read-only for this test process, also when the tests run as
// root (who ignores permission bits): then the folder is bound read-only onto
// itself in a mount namespace of the calling thread's own. Undone when the
// guard goes, so that the temporary folder can be removed.
#include <QByteArray>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

class ReadOnlyFolder {
public:
    ReadOnlyFolder() = default;
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;
    ~ReadOnlyFolder()
    {
        if (m_mounted)
            ::umount2(m_path.constData(), MNT_DETACH);
        else if (!m_path.isEmpty())
            QFile::setPermissions(QString::fromLocal8Bit(m_path),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    void apply(const QString& folder)
    {
        m_path = folder.toLocal8Bit();
        if (::geteuid() != 0) {
            ASSERT_TRUE(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        } else {
            ASSERT_EQ(0, ::unshare(CLONE_NEWNS)) << "unshare: needs CAP_SYS_ADMIN";
            ASSERT_EQ(0, ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr));
            ASSERT_EQ(0, ::mount(m_path.constData(), m_path.constData(), nullptr, MS_BIND, nullptr));
            m_mounted = true;
            ASSERT_EQ(0, ::mount(nullptr, m_path.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr));
        }
        // Writing must now fail, or the test proves nothing.
        QFile probe(folder + QStringLiteral("/.probe"));
        ASSERT_FALSE(probe.open(QIODevice::WriteOnly));
    }

private:
    QByteArray m_path;
    bool m_mounted = false;
};
