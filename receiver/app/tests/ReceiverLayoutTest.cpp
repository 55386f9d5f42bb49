// The receiver's source tree as a whole: every resource path of the
// program names one file (two resource files that define the same path
// make one page show the other's picture, whichever registers last), every
// picture the code and forms name exists, and the folders include one way
// only: ui never includes viewers or app, viewers never app, and the
// non-visual core (control) no widget header.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <QXmlStreamReader>

#include <ostream>
#include <vector>

namespace {

const QString kSource = QStringLiteral(VISORRA_SOURCE_DIR);
const QString kBuild = QStringLiteral(VISORRA_BUILD_DIR);

QString readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Files under root whose names match one of the patterns; folders named
// skip are left out.
QStringList filesUnder(const QString& root, const QStringList& patterns, const QStringList& skip = {})
{
    QStringList out;
    QDirIterator it(root, patterns, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QStringList parts = QDir(root).relativeFilePath(path).split(QLatin1Char('/'));
        bool skipped = false;
        for (const QString& s : skip)
            skipped = skipped || parts.contains(s);
        if (!skipped)
            out << path;
    }
    out.sort();
    return out;
}

struct Entry {
    QString qrc;   // the resource file that defines the path
    QString file;  // the file it names, absolute
};

// Every resource path the resource file defines, with the file it names.
QList<QPair<QString, QString>> resourcePaths(const QString& qrc, QString* error)
{
    QList<QPair<QString, QString>> out;
    QFile f(qrc);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = "cannot read " + qrc;
        return out;
    }
    QXmlStreamReader xml(&f);
    QString prefix;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        if (xml.name() == QLatin1String("qresource")) {
            prefix = xml.attributes().value(QLatin1String("prefix")).toString();
        } else if (xml.name() == QLatin1String("file")) {
            const QString alias = xml.attributes().value(QLatin1String("alias")).toString();
            const QString file = xml.readElementText().trimmed();
            QString path = QLatin1Char(':') + prefix + QLatin1Char('/') + (alias.isEmpty() ? file : alias);
            path.replace(QRegularExpression(QStringLiteral("/+")), QStringLiteral("/"));
            const QString absolute = QFileInfo(QFileInfo(qrc).absoluteDir(), file).absoluteFilePath();
            out.append({path, QDir::cleanPath(absolute)});
        }
    }
    if (xml.hasError())
        *error = qrc + ": " + xml.errorString();
    return out;
}

// The resource files the program is built from: those of the receiver's
// sources and those the build writes (translations, the update dialog).
QStringList programResourceFiles()
{
    QStringList files = filesUnder(kSource + "/receiver", {"*.qrc"}, {"tests"});
    files << filesUnder(kBuild + "/receiver", {"*.qrc"}, {"tests"});
    return files;
}

TEST(ReceiverResources, EveryResourcePathNamesOneFile)
{
    const QStringList qrcs = programResourceFiles();
    ASSERT_GE(qrcs.size(), 9) << "the resource files were not found under " << qPrintable(kSource);
    QMap<QString, Entry> defined;
    for (const QString& qrc : qrcs) {
        QString error;
        const auto paths = resourcePaths(qrc, &error);
        EXPECT_TRUE(error.isEmpty()) << qPrintable(error);
        for (const auto& p : paths) {
            EXPECT_TRUE(QFileInfo::exists(p.second)) << qPrintable(p.first) << " in " << qPrintable(qrc)
                                                     << " names a missing file " << qPrintable(p.second);
            const auto seen = defined.constFind(p.first);
            if (seen != defined.constEnd()) {
                ADD_FAILURE() << qPrintable(p.first) << " is defined twice: by " << qPrintable(seen->qrc) << " ("
                              << qPrintable(seen->file) << ") and by " << qPrintable(qrc) << " ("
                              << qPrintable(p.second) << ")";
                continue;
            }
            defined.insert(p.first, {qrc, p.second});
        }
    }
}

// Every literal picture path in code and forms is defined, and a page
// of ui or viewers shows artwork of its own part of the tree (the app on
// top may use either).
TEST(ReceiverResources, EveryPictureTheCodeAndFormsNameIsItsOwn)
{
    QMap<QString, QString> defined;
    for (const QString& qrc : programResourceFiles()) {
        QString error;
        for (const auto& p : resourcePaths(qrc, &error))
            defined.insert(p.first, p.second);
    }
    // ":/img/x.svg" in code, url(:/img/x.svg) in style sheets and forms;
    // paths put together at run time do not match.
    const QRegularExpression picture(QStringLiteral(":(/[A-Za-z0-9_./-]+\\.(?:svg|png|jpg|gif|otf|ttf|ttc))"));
    int seen = 0;
    for (const QString& file : filesUnder(kSource + "/receiver", {"*.cpp", "*.h", "*.ui"}, {"tests", "testkit"})) {
        const QString relative = QDir(kSource).relativeFilePath(file);
        const QString part = relative.section(QLatin1Char('/'), 0, 1);  // receiver/ui, receiver/viewers, ...
        const QString text = readAll(file);
        auto it = picture.globalMatch(text);
        while (it.hasNext()) {
            const QString path = QLatin1Char(':') + it.next().captured(1);
            ++seen;
            const auto found = defined.constFind(path);
            if (found == defined.constEnd()) {
                ADD_FAILURE() << qPrintable(relative) << " names " << qPrintable(path)
                              << ", which no resource file defines";
                continue;
            }
            if (part == QLatin1String("receiver/ui") || part == QLatin1String("receiver/viewers")) {
                // Artwork the build puts together lies in the same part of the build tree.
                const QString artwork = found->startsWith(kBuild + QLatin1Char('/'))
                                            ? QDir(kBuild).relativeFilePath(*found)
                                            : QDir(kSource).relativeFilePath(*found);
                EXPECT_TRUE(artwork.startsWith(part + QLatin1Char('/')))
                    << qPrintable(relative) << " names " << qPrintable(path) << ", the artwork of "
                    << qPrintable(artwork);
            }
        }
    }
    EXPECT_GT(seen, 50) << "the pictures the code names were not found";
}

// ---- include direction ----

// The base names of the headers under folder.
QSet<QString> headersOf(const QString& folder)
{
    QSet<QString> names;
    for (const QString& h : filesUnder(folder, {"*.h"}))
        names.insert(QFileInfo(h).fileName());
    return names;
}

struct Include {
    QString file;
    int line;
    QString name;
};

QList<Include> includesOf(const QString& folder)
{
    static const QRegularExpression include(QStringLiteral("^\\s*#\\s*include\\s*[<\"]([^>\"]+)[>\"]"));
    QList<Include> out;
    for (const QString& file : filesUnder(folder, {"*.cpp", "*.h"}, {"tests"})) {
        const QStringList lines = readAll(file).split(QLatin1Char('\n'));
        for (int i = 0; i < lines.size(); ++i) {
            const auto m = include.match(lines[i]);
            if (m.hasMatch())
                out.append({QDir(kSource).relativeFilePath(file), i + 1, m.captured(1)});
        }
    }
    return out;
}

QString baseName(const QString& include)
{
    return include.section(QLatin1Char('/'), -1);
}

struct DirectionCase {
    const char* folder;
    std::vector<const char*> forbidden;  // folders whose headers it must not include
};

void PrintTo(const DirectionCase& c, std::ostream* os)
{
    *os << c.folder;
}

class IncludeDirection : public ::testing::TestWithParam<DirectionCase> {};

TEST_P(IncludeDirection, NoHeaderOfAFolderAbove)
{
    const DirectionCase& c = GetParam();
    QSet<QString> own = headersOf(kSource + "/" + c.folder);
    QSet<QString> above;
    for (const char* f : c.forbidden)
        above.unite(headersOf(kSource + "/" + f));
    ASSERT_FALSE(above.isEmpty());
    const QList<Include> includes = includesOf(kSource + "/" + c.folder);
    ASSERT_FALSE(includes.isEmpty()) << c.folder;
    for (const Include& inc : includes) {
        const QString name = baseName(inc.name);
        // A header of the folder's own that happens to share a name is its own.
        if (own.contains(name))
            continue;
        EXPECT_FALSE(above.contains(name)) << qPrintable(inc.file) << ":" << inc.line << " includes "
                                           << qPrintable(inc.name) << " from above it";
    }
}

INSTANTIATE_TEST_SUITE_P(Receiver, IncludeDirection,
                         ::testing::Values(DirectionCase{"receiver/ui", {"receiver/viewers", "receiver/app"}},
                                           DirectionCase{"receiver/viewers", {"receiver/app"}},
                                           DirectionCase{"receiver/control", {"receiver/ui", "receiver/viewers", "receiver/app"}}));

TEST(IncludeDirection, TheCoreIncludesNoWidgetHeader)
{
    // Every header of Qt's widgets module, by the names it installs.
    QSet<QString> widgets;
    for (const QString& name : QDir(QStringLiteral(QT_WIDGETS_HEADERS)).entryList(QDir::Files))
        widgets.insert(name);
    ASSERT_TRUE(widgets.contains("QWidget") && widgets.contains("QApplication") && widgets.contains("qlabel.h"))
        << "Qt's widget headers not found in " << QT_WIDGETS_HEADERS;
    for (const char* folder : {"receiver/control", "receiver/media"}) {
        for (const Include& inc : includesOf(kSource + "/" + folder)) {
            const bool widget = inc.name.startsWith(QLatin1String("QtWidgets")) || widgets.contains(inc.name);
            EXPECT_FALSE(widget) << qPrintable(inc.file) << ":" << inc.line << " includes the widget header "
                                 << qPrintable(inc.name);
        }
    }
}

}  // namespace
