#include "BoardTestApp.h"
#include "RyBoardActions.h"
#include "RyRemoteAdaptor.h"
#include "StepPacer.h"
#include "ryboard.pb.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QMutex>
#include <QThread>
#include <gtest/gtest.h>

namespace {

// Batches as the worker emitted them, with the thread they came from.
struct Batches {
    QMutex lock;
    QList<ryboard::Actions> got;
    QList<QThread*> threads;
    void connectTo(RyRemoteAdaptor* adaptor)
    {
        QObject::connect(adaptor, &RyRemoteAdaptor::sendData, adaptor, [this](const QByteArray& data) {
            ryboard::Actions a;
            const bool ok = a.ParseFromArray(data.constData(), data.size());
            QMutexLocker l(&lock);
            if (ok)
                got.append(a);
            threads.append(QThread::currentThread());
        }, Qt::DirectConnection);
    }
    int count()
    {
        QMutexLocker l(&lock);
        return got.size();
    }
};

class RemoteAdaptor : public ::testing::Test {
protected:
    static void SetUpTestSuite() { BoardTestApp::offscreen(); }
    void SetUp() override
    {
        adaptor = std::make_unique<RyRemoteAdaptor>([this] { pacer.pace(); });
        batches.connectTo(adaptor.get());
        ASSERT_TRUE(pacer.waitParked(1));
    }
    void TearDown() override
    {
        pacer.release();
        QElapsedTimer t;
        t.start();
        adaptor.reset();
        EXPECT_LT(t.elapsed(), 1000) << "the worker stops promptly";
    }
    StepPacer pacer;
    Batches batches;
    std::unique_ptr<RyRemoteAdaptor> adaptor;
};

TEST_F(RemoteAdaptor, ChangesWithinOnePassMakeOneBatch)
{
    adaptor->setBoardSize(1920, 1080);
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    const QUuid moved = QUuid::createUuid();
    adaptor->addAction(moved, ryboard::OneAction::Move, QJsonObject{{"x", 3.5}, {"y", 4}});
    adaptor->addAction(QUuid(), ryboard::OneAction::Pen, QJsonObject{{"x", 10}, {"mousetype", 1}, {"pen", true}});
    adaptor->addAction(QUuid(), ryboard::OneAction::ClearItems, QJsonObject());
    const qint64 after = QDateTime::currentMSecsSinceEpoch();
    ASSERT_EQ(batches.count(), 0) << "nothing leaves before the pass";
    ASSERT_TRUE(pacer.step());

    ASSERT_EQ(batches.count(), 1);
    const ryboard::Actions& a = batches.got[0];
    EXPECT_EQ(QString::fromStdString(a.senderid()), adaptor->senderId());
    EXPECT_EQ(adaptor->senderId().size(), 36);
    EXPECT_FALSE(QUuid(adaptor->senderId()).isNull());
    ASSERT_EQ(a.data_size(), 3);
    const ryboard::OneAction::ActionType order[] = {ryboard::OneAction::Move, ryboard::OneAction::Pen,
                                                    ryboard::OneAction::ClearItems};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(a.data(i).actiontype(), order[i]);
        EXPECT_EQ(a.data(i).vwidth(), 1920);
        EXPECT_EQ(a.data(i).vheight(), 1080);
        EXPECT_GE(a.data(i).time(), before);
        EXPECT_LE(a.data(i).time(), after);
    }
    EXPECT_EQ(a.data(0).movedata().x(), 3.5);
    EXPECT_TRUE(a.data(1).pendata().pen());
    EXPECT_EQ(a.data(2).data(), "{}");
    EXPECT_NE(batches.threads[0], QThread::currentThread()) << "emitted on the worker";

    // Later changes go in the next batch, with the same sender id.
    adaptor->addAction(moved, ryboard::OneAction::Delete, QJsonObject());
    ASSERT_TRUE(pacer.step());
    ASSERT_EQ(batches.count(), 2);
    EXPECT_EQ(batches.got[1].senderid(), a.senderid());
    EXPECT_EQ(batches.got[1].data_size(), 1);
}

TEST_F(RemoteAdaptor, NoBatchAndNoPassWhileNothingChanges)
{
    // The pass after the last change finds nothing: the worker then sleeps
    // instead of coming back to its pacer.
    EXPECT_FALSE(pacer.step(std::chrono::milliseconds(200))) << "a pass ran with nothing to send";
    EXPECT_EQ(batches.count(), 0);
    // The next change wakes it and leaves in a batch of its own at once.
    adaptor->addAction(QUuid(), ryboard::OneAction::Undo, QJsonObject());
    ASSERT_TRUE(pacer.waitParked(2));
    ASSERT_EQ(batches.count(), 1);
    EXPECT_EQ(batches.got[0].data_size(), 1);
    // Changes during the pacing pass after it gather into the next batch.
    adaptor->addAction(QUuid(), ryboard::OneAction::Undo, QJsonObject());
    adaptor->addAction(QUuid(), ryboard::OneAction::Redo, QJsonObject());
    ASSERT_TRUE(pacer.step());
    ASSERT_EQ(batches.count(), 2);
    EXPECT_EQ(batches.got[1].data_size(), 2);
}

TEST(RemoteAdaptorClock, SendsWithinPassesOfItsOwnAndStopsCleanly)
{
    BoardTestApp::offscreen();
    Batches batches;
    auto adaptor = std::make_unique<RyRemoteAdaptor>();
    batches.connectTo(adaptor.get());
    for (int i = 0; i < 3; ++i)
        adaptor->addAction(QUuid(), ryboard::OneAction::Undo, QJsonObject());
    QElapsedTimer t;
    t.start();
    int actions = 0;
    while (t.elapsed() < 2000 && actions < 3) {
        QThread::msleep(5);
        QMutexLocker l(&batches.lock);
        actions = 0;
        for (const auto& b : batches.got)
            actions += b.data_size();
    }
    EXPECT_EQ(actions, 3);
    t.restart();
    adaptor.reset();
    EXPECT_LT(t.elapsed(), 500);
}

// What one change of the local board becomes on the wire.
TEST(BoardActions, PayloadByKind)
{
    const QUuid id("{0f8fad5b-d9cb-469f-a165-70867728950e}");
    const std::string idText = "0f8fad5b-d9cb-469f-a165-70867728950e";
    struct Case {
        const char* what;
        int kind;
        QJsonObject json;
        ryboard::OneAction::TestOneofCase payload;
        std::string expectJson; // payload as JSON, or the data text
    };
    const Case cases[] = {
        {"move", 0, {{"x", 1.5}, {"y", 2}, {"uuid", "u"}}, ryboard::OneAction::kMovedata,
         R"({"x":1.5,"y":2,"uuid":"u"})"},
        {"hand", 1, {{"scale", 2}, {"centerx", 4}}, ryboard::OneAction::kHanddata, R"({"scale":2,"centerx":4})"},
        {"pen", 2, {{"mousetype", 2}, {"x", 3}, {"y", 4}, {"width", 2.5}, {"color", "#ff0000"}, {"pen", true}},
         ryboard::OneAction::kPendata, R"({"mousetype":2,"width":2.5,"x":3,"y":4,"color":"#ff0000","pen":true})"},
        {"pen, unknown key keeps only the pen flag", 2, {{"x", 3}, {"pen", true}, {"extra", 1}},
         ryboard::OneAction::kPendata, R"({"pen":true})"},
        {"pen, no pen key", 2, {{"x", 3}}, ryboard::OneAction::kPendata, R"({"x":3})"},
        {"eraser reads four keys itself", 3, {{"x", 5}, {"y", 6}, {"width", 7}, {"mousetype", 1}, {"id", 2}},
         ryboard::OneAction::kEraserdata, R"({"mousetype":1,"x":5,"y":6,"width":7,"id":2})"},
        {"eraser, unknown key", 3, {{"x", 5}, {"y", 6}, {"width", 7}, {"mousetype", 1}, {"id", 2}, {"bad", 0}},
         ryboard::OneAction::kEraserdata, R"({"mousetype":1,"x":5,"y":6,"width":7})"},
        {"delete names the argument, not the object", 4, {{"uuid", "other"}}, ryboard::OneAction::kDeletedata,
         R"({"uuid":")" + idText + R"("})"},
        {"flow", 5, {{"flowtype", 3}, {"height", 20}, {"file", true}}, ryboard::OneAction::kFlowdata,
         R"({"flowtype":3,"height":20,"file":true})"},
        {"pixmap", 6, {{"url", "a.png"}, {"x", 1}}, ryboard::OneAction::kPixmapdata, R"({"url":"a.png","x":1})"},
        {"color as text", 7, {{"uuid", "u"}, {"color", "#00ff00"}}, ryboard::OneAction::kData,
         R"({"color":"#00ff00","uuid":"u"})"},
        {"copy reads x, y and copyid only", 8, {{"x", 9}, {"y", 8}, {"copyid", "c"}, {"uuid", "z"}, {"w", 1}},
         ryboard::OneAction::kCopydata, R"({"uuid":")" + idText + R"(","copyid":"c","x":9,"y":8})"},
        {"clear", 9, {}, ryboard::OneAction::kData, "{}"},
        {"flow change", 10, {{"text", "hi"}, {"fontsize", 12}}, ryboard::OneAction::kFlowchangedata,
         R"({"text":"hi","fontsize":12})"},
        {"table change", 11, {{"row", 2}, {"colume", 3}}, ryboard::OneAction::kTablechangedata,
         R"({"row":2,"colume":3})"},
        {"icon as text", 12, {{"icontype", 1}}, ryboard::OneAction::kData, R"({"icontype":1})"},
        {"undo", 14, {}, ryboard::OneAction::kData, "{}"},
        {"select", 16, {{"a", 1}}, ryboard::OneAction::kData, R"({"a":1})"},
    };
    for (const Case& c : cases) {
        auto action = RyBoardActions::makeAction(id, c.kind, c.json, 800, 600, 1700000000123LL);
        EXPECT_EQ(int(action->actiontype()), c.kind) << c.what;
        EXPECT_EQ(action->vwidth(), 800);
        EXPECT_EQ(action->vheight(), 600);
        EXPECT_EQ(action->time(), 1700000000123LL);
        ASSERT_EQ(action->test_oneof_case(), c.payload) << c.what;
        std::string got;
        if (c.payload == ryboard::OneAction::kData) {
            got = action->data();
        } else {
            const auto* field = action->GetDescriptor()->FindFieldByNumber(c.payload);
            got = RyBoardActions::toJson(action->GetReflection()->GetMessage(*action, field));
        }
        EXPECT_EQ(got, c.expectJson) << c.what;
    }
}

} // namespace
