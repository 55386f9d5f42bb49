// The settings file: where it lives and how it is seeded, the wrapper's
// reads and synced writes, and the keys' defaults as the readers apply them.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>

#include "COption.h"
#include "ReceiverSettings.h"

// Readable failure messages for Qt texts.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

void writeFile(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A private per-user data folder (XDG_DATA_HOME) and a program folder with
// the program file "Visorra" in it.
class SettingsPlace : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        useDataHome("xdg");
        programDir = tmp.filePath("opt/visorra");
        QDir().mkpath(programDir);
        programPath = programDir + "/Visorra";
    }
    void useDataHome(const QString& relative)
    {
        dataHome = tmp.filePath(relative);
        QDir().mkpath(dataHome);
        qputenv("XDG_DATA_HOME", dataHome.toUtf8());
    }
    QString seedPath() const { return programDir + "/config/setting.ini"; }

    QTemporaryDir tmp{QDir::tempPath() + "/rysettings-XXXXXX"};
    QString dataHome;
    QString programDir;
    QString programPath;
};

// ---- location and seeding (start-up form: no application object yet) ----

TEST_F(SettingsPlace, FirstRunCopiesTheSeedBeforeAnyKeyIsRead)
{
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    const QByteArray seed = "[main]\nupdateTime=5\ncodeWidget=small\n";
    writeFile(seedPath(), seed);
    // An installed seed is often read-only; the user's copy must still take writes.
    QFile::setPermissions(seedPath(), QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);

    const QString path = COption::settingsFilePath(programPath);
    EXPECT_EQ(path, dataHome + "/Visorra/config/setting.ini");
    EXPECT_EQ(readFile(path), seed);
    // (As root a write would pass anyway: look at the permission itself.)
    EXPECT_TRUE(QFile::permissions(path) & QFileDevice::WriteOwner);

    COption option;
    option.open(path);
    EXPECT_EQ(settings::updateTime(option), 5);
    EXPECT_EQ(settings::codeWidget(option), "small");
    option.setValue(settings::kMain, settings::kSelfStart, false);
    QSettings check(path, QSettings::IniFormat);
    EXPECT_EQ(check.status(), QSettings::NoError);
    EXPECT_EQ(check.value("main/selfStart").toString(), "false") << readFile(path).toStdString();
}

TEST_F(SettingsPlace, AnExistingFileIsKept)
{
    writeFile(seedPath(), "[main]\nupdateTime=5\n");
    const QString path = dataHome + "/Visorra/config/setting.ini";
    writeFile(path, "[main]\nupdateTime=30\n");
    EXPECT_EQ(COption::settingsFilePath(programPath), path);
    EXPECT_EQ(readFile(path), QByteArray("[main]\nupdateTime=30\n"));
}

TEST_F(SettingsPlace, WithoutASeedTheFileComesAtTheFirstWrite)
{
    const QString path = COption::settingsFilePath(programPath);
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_TRUE(QFileInfo(QFileInfo(path).absolutePath()).isDir()) << "the config folder is made";
    COption option(path, nullptr);
    EXPECT_EQ(settings::updateTime(option), 10);
    EXPECT_FALSE(QFileInfo::exists(path)) << "reading stores nothing";
    option.setValue(settings::kMain, settings::kUpdateTime, 20);
    EXPECT_TRUE(QFileInfo::exists(path));
}

struct PlaceCase {
    const char* name;
    const char* dataHome;   // below the temporary folder
    const char* expected;   // below the temporary folder
};

void PrintTo(const PlaceCase& c, std::ostream* os)
{
    *os << c.name;
}

class SettingsPlaceTable : public SettingsPlace, public ::testing::WithParamInterface<PlaceCase> {};

TEST_P(SettingsPlaceTable, BaseNameIsAddedOnlyWhenMissing)
{
    useDataHome(GetParam().dataHome);
    EXPECT_EQ(COption::settingsFilePath(programPath), tmp.filePath(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(
    Folders, SettingsPlaceTable,
    ::testing::Values(PlaceCase{"Added", "home", "home/Visorra/config/setting.ini"},
                      PlaceCase{"AlreadyThere", "home/Visorra", "home/Visorra/config/setting.ini"},
                      PlaceCase{"CaseSensitive", "home/visorra", "home/visorra/Visorra/config/setting.ini"}),
    [](const ::testing::TestParamInfo<PlaceCase>& info) { return std::string(info.param.name); });

// ---- the wrapper ----

class OptionFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        path = tmp.filePath("config/setting.ini");
    }
    QTemporaryDir tmp{QDir::tempPath() + "/rysettings-XXXXXX"};
    QString path;
};

TEST_F(OptionFile, EveryWriteIsSeenAtOnceByAnotherReader)
{
    const QString text = QString::fromUtf8("教室 3 · Ünïcode – “east”");
    const struct {
        const char* group;
        const char* key;
        QVariant value;
    } cases[] = {
        {"main", "selfStart", false},
        {"main", "updateTime", 15},
        {"main", "codeWidget", QString("close")},
        {"system", "name", text},
        {"system", "dpiScale", 1.25},
        {"system", "rwidth", 3840},
    };
    COption writer(path, nullptr);
    for (const auto& c : cases) {
        writer.setValue(c.group, c.key, c.value);
        // A reader that opens the file now, while the writer lives on.
        QSettings plain(path, QSettings::IniFormat);
        plain.setIniCodec("UTF-8");
        EXPECT_EQ(plain.value(QString(c.group) + "/" + c.key).toString(), c.value.toString()) << c.key;
        COption other(path, nullptr);
        EXPECT_EQ(other.value(c.group, c.key).toString(), c.value.toString()) << c.key;
    }
    // UTF-8 text is stored as UTF-8, not escaped.
    EXPECT_TRUE(readFile(path).contains(text.toUtf8())) << readFile(path).toStdString();
}

TEST_F(OptionFile, ContainsSeesOnlyDirectKeysWithTheirCase)
{
    writeFile(path, "[main]\nupdateTime=5\nsub\\inner=1\n[system]\nuuid=\n");
    COption option(path, nullptr);
    EXPECT_TRUE(option.contains("main", "updateTime"));
    EXPECT_FALSE(option.contains("main", "updatetime"));
    EXPECT_FALSE(option.contains("main", "inner")) << "a key of a subgroup is no direct key";
    EXPECT_FALSE(option.contains("other", "updateTime"));
    EXPECT_TRUE(option.contains("system", "uuid")) << "an empty value is still a key";
}

TEST_F(OptionFile, MissingFileAndUnopenedObjectReadDefaults)
{
    COption missing(tmp.filePath("nowhere/setting.ini"), nullptr);
    EXPECT_EQ(missing.value("main", "updateTime", 10).toInt(), 10);
    EXPECT_FALSE(missing.contains("main", "updateTime"));

    COption unopened;
    EXPECT_EQ(unopened.value("main", "codeWidget", "big").toString(), "big");
    unopened.setValue("main", "codeWidget", "small");  // goes nowhere, harms nothing
    EXPECT_FALSE(unopened.contains("main", "codeWidget"));
}

// ---- the keys as their readers see them ----

TEST_F(OptionFile, AbsentKeysReadAsTheirDefaultsAndStayAbsent)
{
    COption option(path, nullptr);
    EXPECT_TRUE(settings::selfStart(option));
    EXPECT_EQ(settings::updateTime(option), 10);
    EXPECT_EQ(settings::codeWidget(option), "big");
    EXPECT_FALSE(settings::hasDpiScale(option));
    EXPECT_DOUBLE_EQ(settings::dpiScale(option), 1.0);
    EXPECT_EQ(settings::rwidth(option), 0);
    EXPECT_EQ(settings::rheight(option), 0);
    EXPECT_FALSE(QFileInfo::exists(path)) << "no default is written";
}

TEST_F(OptionFile, StoredValuesAreRead)
{
    writeFile(path,
              "[main]\nselfStart=false\nupdateTime=30\ncodeWidget=close\n"
              "[system]\ndpiScale=1.5\nrwidth=2560\nrheight=1440\n");
    COption option(path, nullptr);
    EXPECT_FALSE(settings::selfStart(option));
    EXPECT_EQ(settings::updateTime(option), 30);
    EXPECT_EQ(settings::codeWidget(option), "close");
    EXPECT_TRUE(settings::hasDpiScale(option));
    EXPECT_DOUBLE_EQ(settings::dpiScale(option), 1.5);
    EXPECT_EQ(settings::rwidth(option), 2560);
    EXPECT_EQ(settings::rheight(option), 1440);
}

TEST_F(OptionFile, UpdateTimeFallsBackToTenForUnusablePeriods)
{
    const struct {
        const char* stored;
        int minutes;
    } cases[] = {{"5", 5}, {"1", 1}, {"90", 90}, {"0", 10}, {"-3", 10}, {"abc", 10}, {"", 10}, {"2.5", 10}};
    int n = 0;
    for (const auto& c : cases) {
        // One file per case: Qt keeps a parsed file while its size and time stay the same.
        const QString file = tmp.filePath(QString("case%1.ini").arg(++n));
        writeFile(file, QByteArray("[main]\nupdateTime=") + c.stored + "\n");
        COption option(file, nullptr);
        EXPECT_EQ(settings::updateTime(option), c.minutes) << "stored \"" << c.stored << "\"";
    }
}

TEST_F(OptionFile, OwnIdIsMadeOnceAndKept)
{
    const QRegularExpression form("^[0-9a-f]{32}$");
    QString first;
    {
        COption option(path, nullptr);
        first = settings::uuid(option);
    }
    EXPECT_TRUE(form.match(first).hasMatch()) << first.toStdString();
    {
        QSettings plain(path, QSettings::IniFormat);
        EXPECT_EQ(plain.value("system/uuid").toString(), first) << "written at once";
    }
    {
        COption option(path, nullptr);
        EXPECT_EQ(settings::uuid(option), first) << "read back on the next start";
    }
    // A deleted or emptied id makes a new one.
    for (const QByteArray& text : {QByteArray("[system]\nname=x\n"), QByteArray("[system]\nuuid=\n")}) {
        writeFile(path, text);
        COption option(path, nullptr);
        const QString next = settings::uuid(option);
        EXPECT_TRUE(form.match(next).hasMatch()) << next.toStdString();
        EXPECT_NE(next, first);
        COption again(path, nullptr);
        EXPECT_EQ(settings::uuid(again), next);
    }
}

TEST_F(OptionFile, NameIsOverwritten)
{
    COption option(path, nullptr);
    settings::setName(option, "OLDPC");
    settings::setName(option, QString::fromUtf8("教室PC"));
    COption other(path, nullptr);
    EXPECT_EQ(other.value(settings::kSystem, settings::kName).toString(), QString::fromUtf8("教室PC"));
}

}  // namespace
