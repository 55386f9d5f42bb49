#pragma once
// One QApplication for a GoogleTest binary of widget tests, with Qt's
// per-user folders moved into a private temporary folder.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

class ViewerTestApp : public ::testing::Environment {
public:
    void SetUp() override
    {
        m_home.reset(new QTemporaryDir);
        const QByteArray home = m_home->path().toLocal8Bit();
        QDir(m_home->path()).mkpath(QStringLiteral("runtime"));
        QFile::setPermissions(m_home->path() + QStringLiteral("/runtime"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        setenv("HOME", home.constData(), 1);
        setenv("XDG_DATA_HOME", (home + "/data").constData(), 1);
        setenv("XDG_CONFIG_HOME", (home + "/config").constData(), 1);
        setenv("XDG_CACHE_HOME", (home + "/cache").constData(), 1);
        setenv("XDG_RUNTIME_DIR", (home + "/runtime").constData(), 1);
        if (!getenv("QT_QPA_PLATFORM"))
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "viewer-tests";
        static char* argv[] = {name, nullptr};
        m_app.reset(new QApplication(argc, argv));
        QCoreApplication::setApplicationName(QStringLiteral("Visorra"));
    }
    void TearDown() override
    {
        m_app.reset();
        m_home.reset();
    }

private:
    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<QApplication> m_app;
};

// Include in exactly one source file of the test binary.
#define VIEWER_TEST_APP() \
    static ::testing::Environment* const viewerTestAppEnv = ::testing::AddGlobalTestEnvironment(new ViewerTestApp)
