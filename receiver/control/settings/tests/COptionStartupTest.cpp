// Start-up finds the settings file from argv[0] before the application
// object exists; every later caller passes nothing and must reach the same
// file. A binary of its own: it makes the application object.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include "COption.h"

TEST(SettingsFileAfterStartup, LaterCallersReachTheStartupFile)
{
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    QTemporaryDir tmp(QDir::tempPath() + "/rysettings-XXXXXX");
    ASSERT_TRUE(tmp.isValid());
    qputenv("XDG_DATA_HOME", tmp.filePath("xdg").toUtf8());
    QDir().mkpath(tmp.filePath("opt"));

    const QString atStart = COption::settingsFilePath(tmp.filePath("opt/Visorra"));
    EXPECT_EQ(atStart, tmp.filePath("xdg/Visorra/config/setting.ini"));
    {
        COption early(atStart, nullptr);
        early.setValue("main", "codeWidget", "small");
    }

    static int argc = 1;
    static char name[] = "Visorra";
    static char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    ASSERT_EQ(QCoreApplication::applicationName(), "Visorra");
    const QString later = COption::settingsFilePath();
    EXPECT_EQ(later, atStart);
    COption option(later, nullptr);
    EXPECT_EQ(option.value("main", "codeWidget").toString(), "small");
}
