#include "RyAirVideoModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

// Collects what QAbstractItemModelTester reports, so a broken model rule
// fails the test instead of scrolling by as a warning.
QStringList g_modelWarnings;
QtMessageHandler g_previousHandler = nullptr;

void recordModelWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (context.category && QByteArray(context.category) == "qt.modeltest" && type != QtDebugMsg)
        g_modelWarnings << message;
    else if (g_previousHandler)
        g_previousHandler(type, context, message);
}

RyAirVideoInfo entry(const QString& id, const QString& name = QString())
{
    RyAirVideoInfo info;
    info.id = id;
    info.name = name.isEmpty() ? "name of " + id : name;
    return info;
}

class VideoModel : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_modelWarnings.clear();
        g_previousHandler = qInstallMessageHandler(recordModelWarnings);
        tester = std::make_unique<QAbstractItemModelTester>(
            &model, QAbstractItemModelTester::FailureReportingMode::Warning);
    }
    void TearDown() override
    {
        tester.reset();
        qInstallMessageHandler(g_previousHandler);
        EXPECT_TRUE(g_modelWarnings.isEmpty()) << g_modelWarnings.join("\n").toStdString();
    }

    RyAirVideoModel model;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

TEST_F(VideoModel, EveryRoleAnswersItsFieldAndOthersAreInvalid)
{
    RyAirVideoInfo info;
    info.id = "u1";
    info.name = "Alice";
    info.type = RyAirVideoInfo::VideoFile;
    info.rotate = 90;
    info.full = true;
    info.reserved = true;
    info.control = true;
    info.width = 1920;
    info.height = 1080;
    info.airPlay = true;
    model.addItem(entry("u0"));
    model.addItem(info);

    const QModelIndex at = model.index(1, 0);
    const struct {
        int role;
        QVariant value;
    } cases[] = {
        {0, QString("u1")}, {1, QString("Alice")}, {2, 3},    {3, 90},   {4, true},
        {5, true},          {6, true},             {7, 1920}, {8, 1080},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.role);
        const QVariant v = model.data(at, c.role);
        EXPECT_EQ(v.userType(), c.value.userType());
        EXPECT_EQ(v, c.value);
    }
    EXPECT_EQ(model.data(at, Qt::DisplayRole).toString(), "u1");
    EXPECT_FALSE(model.data(at, 9).isValid());
    EXPECT_FALSE(model.data(at, Qt::UserRole).isValid());
    EXPECT_FALSE(model.data(model.index(2, 0), 0).isValid());
    EXPECT_FALSE(model.data(QModelIndex(), 0).isValid());
}

TEST_F(VideoModel, RowsOutsideTheListAreInvalid)
{
    // createIndex lets the test hand the model rows a view would never ask
    // for; the model must still refuse them.
    struct Probe : RyAirVideoModel {
        QModelIndex make(int row) const { return createIndex(row, 0); }
    } probe;
    probe.addItem(entry("a"));
    for (int row : {-1, 1, 2}) {
        SCOPED_TRACE(row);
        EXPECT_FALSE(probe.data(probe.make(row), 0).isValid());
    }
    EXPECT_TRUE(probe.data(probe.make(0), 0).isValid());
}

TEST_F(VideoModel, RoleNamesLeaveOutReservedAndControl)
{
    const QHash<int, QByteArray> names = model.roleNames();
    const QHash<int, QByteArray> expected = {{0, "vID"},    {1, "vName"},  {2, "vType"},  {3, "vRotate"},
                                             {4, "vFull"}, {7, "vWidth"}, {8, "vHeight"}};
    EXPECT_EQ(names, expected);
    EXPECT_FALSE(names.contains(5));
    EXPECT_FALSE(names.contains(6));
}

TEST_F(VideoModel, AddAppendsInOrderAndIgnoresAKnownId)
{
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    model.addItem(entry("a"));
    model.addItem(entry("b"));
    ASSERT_EQ(inserted.count(), 2);
    EXPECT_EQ(inserted.at(1).at(1).toInt(), 1);
    EXPECT_EQ(inserted.at(1).at(2).toInt(), 1);

    QSignalSpy anyChange(&model, &QAbstractItemModel::dataChanged);
    model.addItem(entry("a", "another name"));
    EXPECT_EQ(inserted.count(), 2);
    EXPECT_EQ(anyChange.count(), 0);
    EXPECT_EQ(model.count(), 2);
    EXPECT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.items().at(0).name, "name of a");
    EXPECT_EQ(model.items().at(1).id, "b");
}

TEST_F(VideoModel, UpdateReplacesEveryFieldOfThatEntryOnly)
{
    model.addItem(entry("a"));
    model.addItem(entry("b"));
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    RyAirVideoInfo media = entry("b", "Bob");
    media.type = RyAirVideoInfo::AudioFile;
    media.rotate = 270;
    model.updateItem(media);

    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toModelIndex(), model.index(1, 0));
    EXPECT_EQ(changed.at(0).at(1).toModelIndex(), model.index(1, 0));
    EXPECT_TRUE(changed.at(0).at(2).value<QVector<int>>().isEmpty());
    EXPECT_EQ(model.items().at(1).type, 4);
    EXPECT_EQ(model.items().at(1).rotate, 270);
    EXPECT_EQ(model.items().at(1).name, "Bob");
    EXPECT_EQ(model.items().at(0).name, "name of a");
}

TEST_F(VideoModel, RemoveTakesTheEntryOutAndKeepsItReadableUntilThen)
{
    model.addItem(entry("a"));
    model.addItem(entry("b"));
    model.addItem(entry("c"));
    QString seenBeforeRemoval;
    QObject::connect(&model, &QAbstractItemModel::rowsAboutToBeRemoved, [&](const QModelIndex&, int first, int) {
        seenBeforeRemoval = model.data(model.index(first, 0), 0).toString();
    });
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    model.removeItem("b");
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(removed.at(0).at(1).toInt(), 1);
    EXPECT_EQ(seenBeforeRemoval, "b");
    EXPECT_FALSE(model.contains("b"));
    EXPECT_TRUE(model.contains("c"));
    EXPECT_EQ(model.count(), 2);
}

TEST_F(VideoModel, AbsentIdsChangeNothingAndEmitNothing)
{
    model.addItem(entry("a"));
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy removing(&model, &QAbstractItemModel::rowsAboutToBeRemoved);
    model.updateItem(entry("x"));
    model.removeItem("x");
    model.removeItem(QString());
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(removing.count(), 0);
    EXPECT_EQ(model.count(), 1);
}

TEST_F(VideoModel, ItemsIsACopy)
{
    model.addItem(entry("a"));
    QList<RyAirVideoInfo> copy = model.items();
    copy[0].name = "changed";
    EXPECT_EQ(model.items().at(0).name, "name of a");
}

} // namespace
