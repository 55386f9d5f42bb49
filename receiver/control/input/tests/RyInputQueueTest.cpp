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
// "+A" A's request for mouse control, "-A" A's release of it; "pop" takes
// the oldest entry out (as the worker does) and records it.
RyInputEntry entryOf(const std::string& step)
{
    RyInputEntry e;
    if (step[0] == '+' || step[0] == '-') {
        e.kind = step[0] == '+' ? RyInputEntry::Kind::Grant : RyInputEntry::Kind::Release;
        e.userId = QString::fromStdString(step.substr(1));
        return e;
    }
    const size_t colon = step.find(':');
    e.userId = QString(QChar(step[0]));
    e.type = std::stoi(step.substr(1, colon == std::string::npos ? std::string::npos : colon - 1));
    const int x = colon == std::string::npos ? 0 : std::stoi(step.substr(colon + 1));
    e.message = QJsonObject{{"type", e.type}, {"data", QJsonObject{{"x", x}}}};
    return e;
}

// How an entry reads back: "A2:5" (and "x3" when it stands for three
// moves), "+A", "-A".
std::string nameOf(const RyInputEntry& e)
{
    if (e.kind == RyInputEntry::Kind::Grant)
        return "+" + e.userId.toStdString();
    if (e.kind == RyInputEntry::Kind::Release)
        return "-" + e.userId.toStdString();
    std::string s = e.userId.toStdString() + std::to_string(e.type);
    const int x = e.message.value("data").toObject().value("x").toInt();
    if (x != 0)
        s += ":" + std::to_string(x);
    if (e.moves > 1)
        s += "x" + std::to_string(e.moves);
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
        {"a release of control splits every run", {"A2:1", "-A", "A2:2", "B2:5", "-B", "B2:6"},
         {"A2:1", "-A", "A2:2", "B2:5", "-B", "B2:6"}},
        {"a request for control splits every run", {"A2:1", "+B", "A2:2"}, {"A2:1", "+B", "A2:2"}},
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

TEST(RyInputQueue, AFullQueueDropsNewInputButTakesMergesAndChangesOfControl)
{
    RyInputQueue q(3);
    EXPECT_TRUE(q.push(entryOf("A1:1")));
    EXPECT_TRUE(q.push(entryOf("A3:1")));
    EXPECT_TRUE(q.push(entryOf("A2:1")));
    EXPECT_FALSE(q.push(entryOf("A6"))) << "a fourth input was taken";
    EXPECT_TRUE(q.push(entryOf("A2:2"))) << "a move that merges takes no room";
    EXPECT_TRUE(q.push(entryOf("-A"))) << "a release was dropped";
    EXPECT_FALSE(q.push(entryOf("A2:3")));
    EXPECT_EQ(q.size(), 4u);
    EXPECT_EQ(run(q, {}), (std::vector<std::string>{"A1:1", "A3:1", "A2:2x2", "-A"}));
    EXPECT_TRUE(q.empty());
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

}  // namespace
