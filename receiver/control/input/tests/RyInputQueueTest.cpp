// The queue between the receiving thread and remote input's worker: which
// entries merge, which never do, and what a full queue takes.
#include "RyInputQueue.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <string>
#include <vector>

namespace {

// One step of a sequence: "A2:5" is a pointer move of sender A to x = 5;
// "A1:5" a press, "A3", "A4", ... other kinds (the number is the "type");
// "+A" A's request for mouse control, handed by the main thread, "?A" the
// same not handed yet, "-A" A's release of it; "*A6" input of A queued as
// the input of the sender that steers; "pop" takes the oldest entry
// that may be served out (as the worker does) and records it.
quint64 g_ticket = 0;

RyInputEntry entryOf(const std::string& step)
{
    RyInputEntry e;
    if (step[0] == '+' || step[0] == '-' || step[0] == '?') {
        e.kind = RyInputEntry::Kind::Control;
        e.userId = QString::fromStdString(step.substr(1));
        e.givesUp = step[0] == '-';
        if (!e.givesUp) {
            e.ticket = ++g_ticket;
            e.handed = step[0] == '+';
            e.allowed = e.handed;
        }
        return e;
    }
    if (step[0] == '*') {
        RyInputEntry held = entryOf(step.substr(1));
        held.holderShare = true;
        return held;
    }
    const size_t colon = step.find(':');
    e.userId = QString(QChar(step[0]));
    e.type = std::stoi(step.substr(1, colon == std::string::npos ? std::string::npos : colon - 1));
    const int x = colon == std::string::npos ? 0 : std::stoi(step.substr(colon + 1));
    e.message = QJsonObject{{"type", e.type}, {"data", QJsonObject{{"x", x}}}};
    return e;
}

// How an entry reads back: "A2:5" (and "x3" when it stands for three
// moves); a control entry as "-" when it gives up and "+" or "?" for its
// question, then the sender ("-+A"); "!" after an entry whose sender's
// next input was dropped.
std::string nameOf(const RyInputEntry& e)
{
    std::string s;
    if (e.kind == RyInputEntry::Kind::Control) {
        if (e.givesUp)
            s += "-";
        if (e.ticket)
            s += e.handed ? "+" : "?";
        s += e.userId.toStdString();
    } else {
        s = e.userId.toStdString() + std::to_string(e.type);
        const int x = e.message.value("data").toObject().value("x").toInt();
        if (x != 0)
            s += ":" + std::to_string(x);
        if (e.moves > 1)
            s += "x" + std::to_string(e.moves);
    }
    if (e.releaseAfter)
        s += "!";
    return s;
}

std::vector<std::string> run(RyInputQueue& q, const std::vector<std::string>& steps)
{
    std::vector<std::string> out;
    for (const std::string& step : steps) {
        if (step == "pop") {
            RyInputEntry e;
            if (q.pop(&e))
                out.push_back(nameOf(e));
            continue;
        }
        q.push(entryOf(step));
    }
    RyInputEntry e;
    while (q.pop(&e))
        out.push_back(nameOf(e));
    return out;
}

TEST(RyInputQueue, RunsOfMovesMergeIntoTheNewestAndNothingElseMergesOrMoves)
{
    struct Case {
        const char* what;
        std::vector<std::string> steps;
        std::vector<std::string> served;
    };
    const Case cases[] = {
        {"a run of moves is its newest position", {"A2:1", "A2:2", "A2:3"}, {"A2:3x3"}},
        {"a press splits the run", {"A2:1", "A1:9", "A2:2", "A2:3"}, {"A2:1", "A1:9", "A2:3x2"}},
        {"a release splits the run", {"A2:1", "A3:9", "A2:2"}, {"A2:1", "A3:9", "A2:2"}},
        {"a wheel turn splits the run", {"A2:1", "A4", "A2:2"}, {"A2:1", "A4", "A2:2"}},
        {"keys split the run", {"A2:1", "A6", "A2:2", "A5", "A2:3"}, {"A2:1", "A6", "A2:2", "A5", "A2:3"}},
        {"text splits the run", {"A2:1", "A12", "A2:2"}, {"A2:1", "A12", "A2:2"}},
        {"touch splits the run", {"A2:1", "A7", "A8", "A8", "A9", "A2:2"}, {"A2:1", "A7", "A8", "A8", "A9", "A2:2"}},
        {"release all splits the run", {"A2:1", "A10", "A2:2"}, {"A2:1", "A10", "A2:2"}},
        {"relative moves add up, so none merges", {"A13:1", "A13:2", "A2:3", "A13:4"},
         {"A13:1", "A13:2", "A2:3", "A13:4"}},
        {"presses, keys and text never merge among themselves",
         {"A1:1", "A1:1", "A3:1", "A3:1", "A6", "A6", "A12", "A12"},
         {"A1:1", "A1:1", "A3:1", "A3:1", "A6", "A6", "A12", "A12"}},
        {"another sender's input between does not split a run, nor lose its own",
         {"A2:1", "B2:7", "A2:2", "B1:8", "A2:3"}, {"A2:3x3", "B2:7", "B1:8"}},
        {"a release of control splits its sender's run", {"A2:1", "-A", "A2:2", "B2:5", "-B", "B2:6"},
         {"A2:1", "-A", "A2:2", "B2:5", "-B", "B2:6"}},
        {"a request for control splits its sender's run", {"A2:1", "+A", "A2:2"}, {"A2:1", "+A", "A2:2"}},
        {"another's request for control does not split a run", {"A2:1", "+B", "A2:2"}, {"A2:2x2", "+B"}},
        {"a move taken out by the worker takes no more", {"A2:1", "pop", "A2:2", "A2:3"}, {"A2:1", "A2:3x2"}},
        {"after the taken one, the next run merges again", {"A2:1", "A1:2", "pop", "A2:3", "A2:4"},
         {"A2:1", "A1:2", "A2:4x2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RyInputQueue q(100);
        EXPECT_EQ(run(q, c.steps), c.served);
    }
}

TEST(RyInputQueue, AQuestionWithoutAnswerHoldsBackOnlyItsOwnSender)
{
    struct Case {
        const char* what;
        std::vector<std::string> steps;
        std::vector<std::string> served;  // what is served while the question waits
    };
    const Case cases[] = {
        {"the other sender's input goes past", {"A6", "?B", "B6", "A5", "A3"}, {"A6", "A5", "A3"}},
        {"the asker's own input waits behind it", {"?B", "B1", "B3"}, {}},
        {"its input before the question is served", {"B6", "?B", "B5"}, {"B6"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RyInputQueue q(100);
        EXPECT_EQ(run(q, c.steps), c.served);
    }
    // Answered, the rest follows in order.
    RyInputQueue q(100);
    run(q, {"?B", "B1", "A6"});
    const quint64 ticket = q.openQuestion("B");
    ASSERT_NE(ticket, 0u);
    EXPECT_TRUE(q.hand(ticket, true, "B"));
    EXPECT_FALSE(q.hand(ticket, false, "B")) << "a question was handed twice";
    EXPECT_EQ(run(q, {}), (std::vector<std::string>{"+B", "B1"}));
}

TEST(RyInputQueue, QuestionsNeverMergeAndGiveUpsInARowAreOne)
{
    struct Case {
        const char* what;
        std::vector<std::string> steps;
        std::vector<std::string> served;
    };
    const Case cases[] = {
        {"questions stay apart", {"+A", "+A", "-A"}, {"+A", "+A", "-A"}},
        {"a question after a release stays apart from it", {"-A", "+A", "+A"}, {"-A", "+A", "+A"}},
        {"two releases in a row are one", {"-A", "-A", "+A", "-A", "-A"}, {"-A", "+A", "-A"}},
        {"input between keeps them apart", {"+A", "A6", "-A", "A5"}, {"+A", "A6", "-A", "A5"}},
        {"another's entries between do not make them one", {"-A", "B6", "+A"}, {"-A", "B6", "+A"}},
        {"past a sender's four questions the next is refused",
         {"+A", "+A", "+A", "+A", "+A", "-A"}, {"+A", "+A", "+A", "+A", "-A"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RyInputQueue q(100);
        EXPECT_EQ(run(q, c.steps), c.served);
    }
}

// Past a bound input is dropped, but never so that a press that was
// served keeps its key down: the entry before the drop is marked, and the
// worker lets go of what the sender holds once it served that one.
TEST(RyInputQueue, BoundsDropInputButMarkWhereItsReleasesWent)
{
    RyInputQueue::Bounds b;
    b.input = 8;  // of it, 3 the share of the sender that steers
    b.inputPerSender = 3;
    b.control = 4;
    b.controlPerSender = 2;
    struct Case {
        const char* what;
        std::vector<std::string> steps;
        std::vector<std::string> served;
    };
    const Case cases[] = {
        {"a sender's bound: its release past it is dropped and its press marked",
         {"A1:1", "A6", "A2:3", "A3:1", "A5"}, {"A1:1", "A6", "A2:3!"}},
        {"a move merging into the newest takes no room", {"A1:1", "A6", "A2:3", "A2:4"}, {"A1:1", "A6", "A2:4x2"}},
        {"one sender's bound leaves the others their room", {"A1", "A6", "A2", "A5", "B1", "B3"},
         {"A1", "A6", "A2!", "B1", "B3"}},
        {"the bound of those that do not steer", {"A1", "A6", "B1", "B6", "C1", "C6", "D6", "C5"},
         {"A1", "A6", "B1", "B6", "C1!"}},
        {"a sender's questions past its bound are refused, its releases are not",
         {"+A", "-A", "+A", "-A", "+A", "-A"}, {"+A", "-A", "+A", "-A"}},
        {"control entries of others are not bounded by one sender's", {"+A", "A6", "-A", "A1", "+B", "-C"},
         {"+A", "A6", "-A", "A1", "+B", "-C"}},
        {"the bound of all questions", {"+A", "+B", "+C", "+D", "+E"}, {"+A", "+B", "+C", "+D"}},
        {"a release passes the bound of all questions", {"+A", "+B", "+C", "+D", "-E", "+E"},
         {"+A", "+B", "+C", "+D", "-E"}},
        {"the input of those that wait leaves the holder its share",
         {"B6", "C6", "D6", "E6", "F6", "G6", "*A6", "*A5", "*A1"}, {"B6", "C6", "D6", "E6", "F6", "A6", "A5", "A1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RyInputQueue q(b);
        EXPECT_EQ(run(q, c.steps), c.served);
        EXPECT_TRUE(q.empty());
    }
    // Dropped with nothing of its own waiting: the sender's release is due at once.
    RyInputQueue q(b);
    run(q, {"B6", "B6", "B6", "pop", "pop", "pop"});
    for (const char* step : {"C1", "C6", "C1", "D1", "D6"})
        ASSERT_EQ(q.push(entryOf(step)), RyInputQueue::Push::Taken);
    EXPECT_EQ(q.push(entryOf("E5")), RyInputQueue::Push::Dropped);
    QString due;
    ASSERT_TRUE(q.takeReleaseDue(&due));
    EXPECT_EQ(due, "E");
    EXPECT_FALSE(q.takeReleaseDue(&due));
}

TEST(RyInputQueue, ADroppedSenderLeavesNothingBehind)
{
    RyInputQueue q(100);
    run(q, {"?A", "A6", "A2:1", "B6", "pop"});
    EXPECT_TRUE(q.waits("A"));
    q.dropSender("A");
    EXPECT_FALSE(q.waits("A"));
    EXPECT_EQ(q.openQuestion("A"), 0u);
    EXPECT_TRUE(q.empty());
    EXPECT_EQ(run(q, {"A6"}), (std::vector<std::string>{"A6"}));
}

TEST(RyInputQueue, ClearedItStartsOverWithoutMergingIntoWhatWasThere)
{
    RyInputQueue q(10);
    q.push(entryOf("A2:1"));
    q.clear();
    EXPECT_TRUE(q.empty());
    q.push(entryOf("A2:2"));
    q.push(entryOf("A2:3"));
    EXPECT_EQ(run(q, {}), (std::vector<std::string>{"A2:3x2"}));
}

// The bytes that wait are bounded too, per sender and in all; a merged
// move counts with its newest size; and what the worker takes out or
// drops gives its bytes back.
TEST(RyInputQueue, BytesThatWaitAreBoundedPerSenderAndInAll)
{
    RyInputQueue::Bounds b;
    b.input = 1000;
    b.inputPerSender = 1000;
    b.bytesPerSender = 3000;
    b.bytes = 5000;
    RyInputQueue q(b);
    auto sized = [](const char* step, size_t bytes) {
        RyInputEntry e = entryOf(step);
        e.bytes = bytes;
        return e;
    };
    EXPECT_EQ(q.push(sized("A6", 1000)), RyInputQueue::Push::Taken);
    EXPECT_EQ(q.push(sized("A5", 1500)), RyInputQueue::Push::Taken);
    EXPECT_EQ(q.push(sized("A6", 600)), RyInputQueue::Push::Dropped) << "past the sender's bytes";
    EXPECT_EQ(q.push(sized("A2:1", 400)), RyInputQueue::Push::Taken);
    EXPECT_EQ(q.push(sized("A2:2", 100)), RyInputQueue::Push::Merged);
    EXPECT_EQ(q.bytes(), 2600u) << "a merged move counts its newest size";
    EXPECT_EQ(q.push(sized("B6", 2400)), RyInputQueue::Push::Taken);
    EXPECT_EQ(q.push(sized("C6", 100)), RyInputQueue::Push::Dropped) << "past the bytes of all";
    RyInputEntry out;
    ASSERT_TRUE(q.pop(&out));
    EXPECT_EQ(q.bytes(), 4000u);
    EXPECT_EQ(q.push(sized("C6", 100)), RyInputQueue::Push::Taken);
    q.dropSender("A");
    EXPECT_EQ(q.bytes(), 2500u);
    q.clear();
    EXPECT_EQ(q.bytes(), 0u);
}

}  // namespace
