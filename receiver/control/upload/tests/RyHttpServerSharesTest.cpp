// Whose room an upload takes, through the real server on loopback: the
// sender present at the request's address from its first byte, whatever
// the order of the form's fields; every upload of one sender at once
// against its one share; and nothing for an address where no sender is
// present.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <atomic>
#include <string>
#include <thread>

#include "UploadTestKit.h"

namespace {

using namespace uploadkit;

constexpr qint64 kK = 1000;
const char* const kStrangerIp = "127.0.0.9";

std::string refusal(const char* msg)
{
    return std::string("{\"code\":-1,\"msg\":\"") + msg + "\"}";
}

int code(const RawAnswer& a)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(a.body)).object().value("code").toInt(-99);
}

class UploadShares : public ::testing::Test {
protected:
    // A server whose received files may take budget bytes, one sender's
    // share of them; u is connected from this machine. Under
    // ASSERT_NO_FATAL_FAILURE.
    void start(qint64 budget = 100000 * kK, qint64 share = 300 * kK)
    {
        kit.storage = std::make_unique<CUploadBudget::Limits>();
        kit.storage->budgetBytes = budget;
        kit.storage->reserveBytes = 0;
        kit.storage->senderBytes = share;
        ASSERT_TRUE(kit.start());
        kit.setSenders({{"u", "127.0.0.1"}});
    }
    // A connection from from that has sent the first sent bytes of request.
    int begin(const std::string& request, std::size_t sent, const char* from = "127.0.0.1")
    {
        const int fd = connectTo(kit.port, from);
        if (fd >= 0 && !sendAll(fd, request.substr(0, sent))) {
            ::close(fd);
            return -1;
        }
        return fd;
    }
    // Sends the rest of request from sent on and reads the answer, while the
    // event loop turns (the server asks the GUI thread who a sender is).
    RawAnswer finish(int fd, const std::string& request, std::size_t sent)
    {
        RawAnswer a;
        std::atomic<bool> done{false};
        std::thread t([&] {
            std::string got;
            if (sendAll(fd, request.substr(sent)))
                a = readAnswer(fd, got, 10000);
            done = true;
        });
        while (!done)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        t.join();
        ::close(fd);
        return a;
    }
    // Turns the event loop until done() or ms have passed.
    bool pumpUntil(const std::function<bool()>& done, int ms)
    {
        QElapsedTimer t;
        t.start();
        while (!done()) {
            if (t.elapsed() > ms)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        return true;
    }
    qint64 storedOf(const QString& id) const
    {
        qint64 sum = 0;
        for (const QFileInfo& f : QDir(kit.filesDir + "/" + id).entryInfoList(QDir::Files))
            sum += f.size();
        return sum;
    }

    ServerKit kit;
};

FormPart userId(const std::string& id)
{
    return {"userId", "", id};
}
FormPart file(const std::string& name, qint64 bytes)
{
    return {"f", name, std::string(std::size_t(bytes), 'x')};
}

// The share counts from the first byte, whether the "userId" field comes
// before the file or after it.
TEST_F(UploadShares, TheShareHoldsWhateverTheOrderOfTheFields)
{
    ASSERT_NO_FATAL_FAILURE(start());
    struct Case {
        const char* what;
        std::vector<FormPart> form;
        const char* refused;  // nullptr: stored
    };
    const Case cases[] = {
        {"file first, above the share", {file("a.bin", 350 * kK), userId("u")}, "sender storage is full"},
        {"userId first, above the share", {userId("u"), file("b.bin", 350 * kK)}, "sender storage is full"},
        {"file first, within it", {file("c.bin", 200 * kK), userId("u")}, nullptr},
        {"file first, past what is left of it", {file("d.bin", 150 * kK), userId("u")}, "sender storage is full"},
        {"two files first, past it together", {file("e.bin", 60 * kK), file("f.bin", 60 * kK), userId("u")},
         "sender storage is full"},
        {"file first, in what is left", {file("g.bin", 90 * kK), userId("u")}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RawAnswer a = rawRequest(kit.port, multipartRequest(c.form));
        ASSERT_EQ(a.status, 200);
        if (c.refused)
            EXPECT_EQ(a.body, refusal(c.refused));
        else
            EXPECT_EQ(code(a), 0) << a.body;
        EXPECT_LE(storedOf("u"), 300 * kK) << "the sender stored past its share";
    }
    EXPECT_EQ(storedOf("u"), 290 * kK);
    EXPECT_EQ(kit.server->storedBytes(), 290 * kK);
    EXPECT_EQ(kit.pendingTempFiles(), 0);
}

// Two uploads of one sender at once: what the first holds counts for the
// second, so that together they cannot pass the share; once the first is
// stored it counts as stored.
TEST_F(UploadShares, UploadsOfOneSenderAtOnceShareOneShare)
{
    ASSERT_NO_FATAL_FAILURE(start());
    const std::string first = multipartRequest({userId("u"), file("one.bin", 200 * kK)});
    const std::string second = multipartRequest({file("two.bin", 200 * kK), userId("u")});
    // The first sends all but its last 1000 bytes and waits.
    const std::size_t held = first.size() - 1000;
    const int fd = begin(first, held);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(pumpUntil([&] { return kit.server->storedBytes() >= 190 * kK; }, 10000))
        << "the first upload took no room: " << kit.server->storedBytes();
    const RawAnswer b = rawRequest(kit.port, second);
    EXPECT_EQ(b.body, refusal("sender storage is full")) << "two uploads of one sender passed its share together";
    const RawAnswer a = finish(fd, first, held);
    EXPECT_EQ(code(a), 0) << a.body;
    EXPECT_EQ(storedOf("u"), 200 * kK);
    EXPECT_EQ(kit.server->storedBytes(), 200 * kK) << "the stored upload counts twice, or its room is held still";
}

// An address where no sender is present: what it sends is not stored and
// takes no room while it arrives, and it is answered why once it is
// complete (or once it is longer than is read of it). A present sender's
// upload meanwhile finds all its room.
TEST_F(UploadShares, AnAddressWithNoPresentSenderTakesNoRoom)
{
    ASSERT_NO_FATAL_FAILURE(start(400 * kK, 400 * kK));
    ServerKit& tight = kit;

    const std::string slow = multipartRequest({file("s.bin", 300 * kK), userId("u"), {"note", "", "x"}});
    const std::size_t held = slow.size() - 200;  // the file part whole, the fields not
    const int fd = connectTo(tight.port, kStrangerIp);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(sendAll(fd, slow.substr(0, held)));
    EXPECT_FALSE(pumpUntil([&] { return tight.server->storedBytes() > 0 || tight.pendingTempFiles() > 0; }, 1500))
        << "a stranger's body took " << tight.server->storedBytes() << " bytes of room";
    // The present sender's 350 kB is taken all the while.
    const RawAnswer mine = rawRequest(tight.port, multipartRequest({userId("u"), file("mine.bin", 350 * kK)}));
    EXPECT_EQ(code(mine), 0) << mine.body;
    RawAnswer a;
    std::atomic<bool> done{false};
    std::thread t([&] {
        std::string got;
        if (sendAll(fd, slow.substr(held)))
            a = readAnswer(fd, got, 10000);
        done = true;
    });
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    t.join();
    ::close(fd);
    EXPECT_EQ(a.body, refusal("sender address does not match"));
    EXPECT_FALSE(QFileInfo::exists(tight.filesDir + "/u/s.bin"));

    // A longer one is answered once a bound of it is read.
    const RawAnswer longer =
        [&] {
            RawAnswer r;
            std::atomic<bool> over{false};
            std::thread th([&] {
                const int c = connectTo(tight.port, kStrangerIp);
                std::string got;
                const std::string request = multipartRequest({file("l.bin", 3000 * kK), userId("v")});
                if (c >= 0 && sendAll(c, request.substr(0, 1500 * kK)))
                    r = readAnswer(c, got, 10000);
                if (c >= 0)
                    ::close(c);
                over = true;
            });
            while (!over)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            th.join();
            return r;
        }();
    EXPECT_EQ(longer.body, refusal("sender is not connected"));
    EXPECT_EQ(tight.server->storedBytes(), 350 * kK);
    EXPECT_EQ(tight.pendingTempFiles(), 0);
}

// Several senders at one address: the files that come before the "userId"
// field are held outside the budget within a small bound until it names
// one of them; a larger form in that order is refused with why, and the
// same form with the field first is taken.
TEST_F(UploadShares, SeveralSendersAtOneAddressNameTheSenderBeforeLargeFiles)
{
    ASSERT_NO_FATAL_FAILURE(start());
    kit.setSenders({{"u", "127.0.0.1"}, {"w", "127.0.0.1"}});
    struct Case {
        const char* what;
        std::vector<FormPart> form;
        const char* refused;
    };
    const Case cases[] = {
        {"a small file first", {file("small.bin", 100 * kK), userId("w")}, nullptr},
        {"a large file first", {file("large.bin", 2000 * kK), userId("w")}, "userId must come before the files"},
        {"a file first past the share when named", {file("big.bin", 250 * kK), userId("w")},
         "sender storage is full"},
        {"a file first for a sender elsewhere", {file("x.bin", 10 * kK), userId("far")}, "sender is not connected"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RawAnswer a = rawRequest(kit.port, multipartRequest(c.form));
        if (c.refused)
            EXPECT_EQ(a.body, refusal(c.refused));
        else
            EXPECT_EQ(code(a), 0) << a.body;
    }
    EXPECT_EQ(storedOf("w"), 100 * kK);
    EXPECT_EQ(storedOf("u"), 0);
    EXPECT_EQ(kit.pendingTempFiles(), 0);
    EXPECT_EQ(kit.server->storedBytes(), 100 * kK);
}

}  // namespace
