// Saving messages on MariaDB and on SQLite: the save statements, covers,
// the instructions (cancel, group user info, stream stop) and the dispatch.

#include "StoreTestBase.h"
#include "act/SDBCodes.h"
#include "util/Base64.h"

#include <atomic>
#include <thread>

namespace
{
constexpr uint32_t kDoSave = 1;
constexpr uint32_t kDoUCover = 2;
constexpr uint32_t kDoACover = 3;

class SaveTest : public StoreTestBase
{
protected:
    int Add(const std::shared_ptr<CSigMessage>& m)
    {
        Res = CNetResult();
        return Act->AddMsg(m, Res);
    }
    // Ids of a table's rows in id order.
    std::vector<std::string> Ids(uint32_t kind)
    {
        return Column(std::string("select msg_id from ") + TableOf(kind) + " order by msg_id;");
    }
    std::vector<std::string> Row(uint32_t kind, const std::string& id)
    {
        std::string quoted;
        for (char c : id)
            quoted += c == '\'' ? std::string("''") : std::string(1, c);
        auto rows = Rows(std::string("select sender_id, recver_id, sender_name, msg_content, msg_type, srv_type, "
                                     "msg_state, is_binary, create_time, remove_time from ") +
                         TableOf(kind) + " where msg_id = '" + quoted + "';");
        return rows.empty() ? std::vector<std::string>() : rows[0];
    }

    CNetResult Res;
};

using Cells = std::vector<std::string>;

TEST_P(SaveTest, DoSaveInsertsEachKindIntoItsTable)
{
    for (uint32_t kind : {kUser, kGroup, kBCast})
    {
        auto m = Msg(kind, "alice", "bob", "m-" + std::to_string(kind), 201, kDoSave, "hello", 12345);
        ASSERT_EQ(0, Add(m)) << Res.Text;
        EXPECT_EQ(0, Res.Code);
        EXPECT_EQ("", Res.Text) << "untouched on success";
        EXPECT_EQ((Cells{"alice", "bob", "name of alice", "hello", std::to_string(kind), "201", "0", "0", "12345", "0"}),
                  Row(kind, m->MsgId));
        EXPECT_EQ((std::vector<std::string>{m->MsgId}), Ids(kind)) << "only in its own table";
    }
}

TEST_P(SaveTest, DoSaveOfAStoredIdOverwritesAndKeepsRemoveTime)
{
    ASSERT_EQ(0, Add(Msg(kGroup, "alice", "g1", "m1", 200, kDoSave, "first", 1000)));
    // A cancel gives the row a remove time and state 1.
    ASSERT_EQ(0, Add(Msg(kGroup, "alice", "g1", "c1", 1, kDoSave, "m1", 1500)));
    ASSERT_EQ("1", Row(kGroup, "m1")[6]);
    auto again = Msg(kGroup, "alice", "g2", "m1", 205, kDoSave, "second", 2000);
    again->SenderName = "Alice";
    again->BMsgBinary = true;
    ASSERT_EQ(0, Add(again)) << Res.Text;
    EXPECT_EQ((Cells{"alice", "g2", "Alice", Base64Encode(reinterpret_cast<const unsigned char*>("second"), 6), "2",
                     "205", "0", "1", "2000", "1500"}),
              Row(kGroup, "m1"));
    EXPECT_EQ((std::vector<std::string>{"m1"}), Ids(kGroup));
}

TEST_P(SaveTest, DoSaveOfAnotherSendersIdIsRefused)
{
    for (uint32_t kind : {kUser, kGroup, kBCast})
    {
        ASSERT_EQ(0, Add(Msg(kind, "alice", "bob", "taken", 200, kDoSave, "mine")));
        EXPECT_EQ(-1, Add(Msg(kind, "mallory", "bob", "taken", 200, kDoSave, "overwritten")));
        EXPECT_EQ(SDB_CODE_NOT_OWNER, Res.Code);
        EXPECT_FALSE(Res.Text.empty());
        EXPECT_EQ("alice", Row(kind, "taken")[0]);
        EXPECT_EQ("mine", Row(kind, "taken")[3]);
    }
}

TEST_P(SaveTest, ContentFormsRoundTrip)
{
    struct Case
    {
        std::string content;
        bool binary;
        std::string stored;
    };
    std::string bytes;
    for (int i = 0; i < 256; ++i)
        bytes += static_cast<char>(i);
    const Case cases[] = {
        {"plain text", false, "plain text"},
        {bytes, true, Base64Encode(reinterpret_cast<const unsigned char*>(bytes.data()), 256)},
        {"", true, ""},
        {"", false, ""},
        {std::string("a\0b", 3), true, "YQBi"},
    };
    int n = 0;
    for (const Case& c : cases)
    {
        auto m = Msg(kUser, "a", "b", "id" + std::to_string(++n), 200, kDoSave, c.content);
        m->BMsgBinary = c.binary;
        ASSERT_EQ(0, Add(m)) << Res.Text;
        Cells row = Row(kUser, m->MsgId);
        EXPECT_EQ(c.stored, row[3]);
        EXPECT_EQ(c.binary ? "1" : "0", row[7]);
        if (c.binary)
        {
            EXPECT_EQ(c.content, Base64Decode(row[3].data(), static_cast<unsigned>(row[3].size())));
        }
    }
}

// Texts that must come back byte for byte from every text column.
const char* const kHardTexts[] = {
    "it's",
    "back\\slash\\",
    "double \"quote\"",
    "line\nfeed\r\n",
    "tab\tctrl-z\x1a",
    "UTF-8 Grüße 日本語",
    "emoji \xF0\x9F\x98\x80",
    "'); DROP TABLE msg_user; --",
    "\\'); DROP TABLE msg_user; --",
};

TEST_P(SaveTest, HardTextsAreStoredByteForByteInEveryColumn)
{
    int n = 0;
    for (const char* text : kHardTexts)
    {
        const std::string t = text;
        const std::string suffix = std::to_string(++n);
        auto m = Msg(kUser, t + suffix, t, t + "#" + suffix, 200, kDoSave, t);
        m->SenderName = t;
        ASSERT_EQ(0, Add(m)) << "[" << t << "] " << Res.Text;
        auto rows = Rows("select sender_id, recver_id, sender_name, msg_id, msg_content from msg_user;");
        bool found = false;
        for (const auto& r : rows)
        {
            if (r[3] != m->MsgId)
                continue;
            found = true;
            EXPECT_EQ((Cells{t + suffix, t, t, t + "#" + suffix, t}), r);
        }
        EXPECT_TRUE(found) << "[" << t << "]";
        // Covers compare the same texts in their conditions.
        auto cover = Msg(kUser, t + suffix, t, t + "#c" + suffix, 200, kDoUCover, "covered");
        ASSERT_EQ(0, Add(cover)) << "[" << t << "] " << Res.Text;
        int matches = 0;
        for (const auto& r : Rows("select sender_id, msg_id, msg_content from msg_user;"))
        {
            if (r[0] != t + suffix)
                continue;
            ++matches;
            EXPECT_EQ(cover->MsgId, r[1]);
            EXPECT_EQ("covered", r[2]);
        }
        EXPECT_EQ(1, matches) << "[" << t << "]";
    }
    EXPECT_EQ(std::to_string(n), Value("select count(*) from msg_user;")) << "each cover replaced its row";
}

TEST_P(SaveTest, TextWithNulIsRefusedNotCut)
{
    using Field = std::string CSigMessage::*;
    const Field fields[] = {&CSigMessage::SenderId, &CSigMessage::RecverId, &CSigMessage::SenderName,
                            &CSigMessage::MsgId, &CSigMessage::Content};
    for (uint32_t save : {kDoSave, kDoUCover})
    {
        for (Field field : fields)
        {
            auto m = Msg(kUser, "a", "b", "m", 200, save, "text");
            (*m).*field = std::string("x\0y", 3);
            EXPECT_EQ(-1, Add(m));
            EXPECT_EQ(SDB_CODE_BAD_VALUE, Res.Code);
        }
    }
    EXPECT_EQ("0", Value("select count(*) from msg_user;"));
}

TEST_P(SaveTest, ContentThatDoesNotFitItsColumn)
{
    // 2048 characters of four bytes each fit msg_content.
    std::string wide;
    for (int i = 0; i < 2048; ++i)
        wide += "\xF0\x9F\x98\x80";
    ASSERT_EQ(0, Add(Msg(kUser, "a", "b", "wide", 200, kDoSave, wide))) << Res.Text;
    EXPECT_EQ(wide, Value("select msg_content from msg_user where msg_id = 'wide';"));

    std::string longText(2049, 'x');
    int ret = Add(Msg(kUser, "a", "b", "long", 200, kDoSave, longText));
    if (IsMysql())
    {
        EXPECT_EQ(-1, ret);
        EXPECT_EQ(SDB_CODE_DB_ERROR, Res.Code);
        EXPECT_FALSE(Res.Text.empty());
        EXPECT_EQ("0", Value("select count(*) from msg_user where msg_id = 'long';")) << "nothing cut and stored";
    }
    else
    {
        // SQLite keeps texts of any length whole.
        EXPECT_EQ(0, ret);
        EXPECT_EQ(longText, Value("select msg_content from msg_user where msg_id = 'long';"));
    }
}

TEST_P(SaveTest, UCoverInsertsThenReplacesTheSendersRow)
{
    for (uint32_t kind : {kUser, kGroup, kBCast})
    {
        const std::string p = std::to_string(kind);
        ASSERT_EQ(0, Add(Msg(kind, "a", "g", p + "first", 300, kDoUCover, "one", 1000))) << Res.Text;
        EXPECT_EQ((std::vector<std::string>{p + "first"}), Ids(kind));
        // Cancelled, then covered: the row lives again with its remove time.
        ASSERT_EQ(0, Add(Msg(kind, "a", "g", p + "cancel", 1, kDoSave, p + "first", 1500)));
        // Another sender's row of the same service is not the sender's.
        ASSERT_EQ(0, Add(Msg(kind, "b", "g", p + "other", 300, kDoSave, "b's", 1600)));
        auto cover = Msg(kind, "a", kind == kBCast ? "everyone" : "g", p + "second", 300, kDoUCover, "two", 2000);
        cover->SenderName = "A2";
        ASSERT_EQ(0, Add(cover)) << Res.Text;
        EXPECT_EQ((std::vector<std::string>{p + "other", p + "second"}), Ids(kind));
        EXPECT_EQ((Cells{"a", kind == kBCast ? "everyone" : "g", "A2", "two", p, "300", "0", "0", "2000", "1500"}),
                  Row(kind, p + "second"));
        EXPECT_EQ("b's", Row(kind, p + "other")[3]);
    }
}

TEST_P(SaveTest, ACoverReplacesWhateverMatches)
{
    // Group: B replaces A's row of the same service in the group.
    ASSERT_EQ(0, Add(Msg(kGroup, "A", "g", "ga", 300, kDoSave, "from A")));
    ASSERT_EQ(0, Add(Msg(kGroup, "A", "h", "gh", 300, kDoSave, "other group")));
    ASSERT_EQ(0, Add(Msg(kGroup, "B", "g", "gb", 300, kDoACover, "from B"))) << Res.Text;
    EXPECT_EQ((std::vector<std::string>{"gb", "gh"}), Ids(kGroup));
    Cells gb = Row(kGroup, "gb");
    ASSERT_EQ(10u, gb.size());
    EXPECT_EQ((Cells{"B", "g", "name of B", "from B"}), Cells(gb.begin(), gb.begin() + 4));

    // User: B to A replaces A to B and takes the new direction.
    ASSERT_EQ(0, Add(Msg(kUser, "A", "B", "ua", 300, kDoSave, "A to B")));
    ASSERT_EQ(0, Add(Msg(kUser, "A", "C", "uc", 300, kDoSave, "A to C")));
    ASSERT_EQ(0, Add(Msg(kUser, "B", "A", "ub", 300, kDoACover, "B to A"))) << Res.Text;
    EXPECT_EQ((std::vector<std::string>{"ub", "uc"}), Ids(kUser));
    EXPECT_EQ("B", Row(kUser, "ub")[0]);
    EXPECT_EQ("A", Row(kUser, "ub")[1]);

    // Broadcast: any sender's row of that service.
    ASSERT_EQ(0, Add(Msg(kBCast, "A", "all", "ba", 300, kDoSave, "A")));
    ASSERT_EQ(0, Add(Msg(kBCast, "A", "all", "bx", 301, kDoSave, "other service")));
    ASSERT_EQ(0, Add(Msg(kBCast, "C", "some", "bc", 300, kDoACover, "C"))) << Res.Text;
    EXPECT_EQ((std::vector<std::string>{"bc", "bx"}), Ids(kBCast));
    EXPECT_EQ("C", Row(kBCast, "bc")[0]);
    EXPECT_EQ("some", Row(kBCast, "bc")[1]);
}

TEST_P(SaveTest, CoverOfTwoMatchedRowsFailsAndChangesNothing)
{
    ASSERT_EQ(0, Add(Msg(kGroup, "a", "g", "x1", 300, kDoSave, "one")));
    ASSERT_EQ(0, Add(Msg(kGroup, "a", "g", "x2", 300, kDoSave, "two")));
    for (uint32_t save : {kDoUCover, kDoACover})
    {
        EXPECT_EQ(-1, Add(Msg(kGroup, "a", "g", "x3", 300, save, "three")));
        EXPECT_EQ(SDB_CODE_DB_ERROR, Res.Code);
        EXPECT_FALSE(Res.Text.empty());
        EXPECT_EQ((std::vector<std::string>{"x1", "x2"}), Ids(kGroup));
        EXPECT_EQ("one", Row(kGroup, "x1")[3]);
    }
    // The connection is out of its transaction: the next save is kept.
    ASSERT_EQ(0, Add(Msg(kGroup, "a", "g", "x4", 301, kDoSave, "four")));
    EXPECT_EQ("four", Row(kGroup, "x4")[3]);
}

TEST_P(SaveTest, CoverCannotTakeAnotherSendersId)
{
    ASSERT_EQ(0, Add(Msg(kUser, "alice", "bob", "shared", 200, kDoSave, "alice's")));
    EXPECT_EQ(-1, Add(Msg(kUser, "mallory", "eve", "shared", 300, kDoUCover, "stolen")));
    EXPECT_EQ(SDB_CODE_NOT_OWNER, Res.Code);
    EXPECT_EQ("alice's", Row(kUser, "shared")[3]);
}

// Which statement each save type of a user message takes: a first save
// from a to b, then a second message from a to b and a third from b to a.
TEST_P(SaveTest, UserSaveTypesChooseTheirStatement)
{
    struct Case
    {
        uint32_t save;
        size_t afterSecond; // rows after a->b again
        size_t afterThird;  // rows after b->a
    };
    const Case cases[] = {
        {1, 2, 3}, {4, 2, 3}, {7, 2, 3}, // DoSave: every message is a row
        {2, 1, 2}, {5, 1, 2}, {8, 1, 2}, // DoUCover: the sender's row
        {3, 1, 1}, {6, 1, 1}, {9, 1, 1}, // DoACover: the pair's row
    };
    for (const Case& c : cases)
    {
        ASSERT_EQ(0, Db.Exec("delete from msg_user;"));
        const std::string s = std::to_string(c.save);
        ASSERT_EQ(0, Add(Msg(kUser, "a", "b", s + "-1", 300, c.save)));
        ASSERT_EQ(0, Add(Msg(kUser, "a", "b", s + "-2", 300, c.save))) << Res.Text;
        EXPECT_EQ(c.afterSecond, Ids(kUser).size()) << "save type " << c.save;
        ASSERT_EQ(0, Add(Msg(kUser, "b", "a", s + "-3", 300, c.save))) << Res.Text;
        EXPECT_EQ(c.afterThird, Ids(kUser).size()) << "save type " << c.save;
    }
}

TEST_P(SaveTest, UnknownKindsAndSaveTypesAreNamed)
{
    struct Case
    {
        uint32_t kind;
        uint32_t save;
        const char* text;
    };
    const Case cases[] = {
        {0, 1, "UnKnown Add MsgType None(0)"},
        {9, 1, "UnKnown Add MsgType UnKnown(9)"},
        {kGroup, 4, "UnKnown Group Msg SaveType UnKnown(4)"},
        {kGroup, 0, "UnKnown Group Msg SaveType UnSave(0)"},
        {kBCast, 7, "UnKnown BCast Msg SaveType UnKnown(7)"},
        {kUser, 10, "UnKnown User Msg SaveType UnKnown(10)"},
        {kUser, 0, "UnKnown User Msg SaveType UnSave(0)"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(-1, Add(Msg(c.kind, "a", "b", "m", 200, c.save)));
        EXPECT_EQ(SDB_CODE_UNKNOWN, Res.Code);
        EXPECT_EQ(c.text, Res.Text);
    }
    for (uint32_t kind : {kUser, kGroup, kBCast})
        EXPECT_TRUE(Ids(kind).empty());
}

TEST_P(SaveTest, CancelMarksTheSendersStoredMessage)
{
    for (uint32_t kind : {kUser, kGroup, kBCast})
    {
        ASSERT_EQ(0, Add(Msg(kind, "a", "g", "it's", 200, kDoSave, "text", 1000)));
        // Another sender, another receiver and an unknown id change nothing.
        ASSERT_EQ(0, Add(Msg(kind, "b", "g", "c1", 1, kDoSave, "it's", 1100)));
        ASSERT_EQ(0, Add(Msg(kind, "a", "g", "c2", 1, kDoSave, "nothing", 1200)));
        ASSERT_EQ(0, Add(Msg(kind, "a", "other", "c3", 1, kDoSave, "it's", 1300)));
        if (kind == kBCast)
        {
            // Broadcast cancels match sender and id alone.
            EXPECT_EQ("1", Row(kind, "it's")[6]);
            EXPECT_EQ("1300", Row(kind, "it's")[9]);
        }
        else
        {
            EXPECT_EQ("0", Row(kind, "it's")[6]);
            ASSERT_EQ(0, Add(Msg(kind, "a", "g", "c4", 1, kDoSave, "it's", 1400)));
            EXPECT_EQ("1", Row(kind, "it's")[6]);
            EXPECT_EQ("1400", Row(kind, "it's")[9]);
        }
        EXPECT_EQ((std::vector<std::string>{"it's"}), Ids(kind)) << "cancels are not stored";
    }
}

TEST_P(SaveTest, GroupUserInfoSetsTheSendersJoinRows)
{
    ASSERT_EQ(0, Db.Exec("insert into ugjoin_status (user_id, login_id, group_id) values('a', 'L1', 'g');"));
    ASSERT_EQ(0, Db.Exec("insert into ugjoin_status (user_id, login_id, group_id) values('a', 'L2', 'g');"));
    ASSERT_EQ(0, Db.Exec("insert into ugjoin_status (user_id, login_id, group_id) values('a', 'L1', 'h');"));
    ASSERT_EQ(0, Db.Exec("insert into ugjoin_status (user_id, login_id, group_id) values('b', 'L3', 'g');"));
    ASSERT_EQ(0, Add(Msg(kGroup, "a", "g", "i1", 3, kDoSave, "role: 'teacher'\n"))) << Res.Text;
    EXPECT_EQ((std::vector<std::string>{"role: 'teacher'\n", "role: 'teacher'\n", "", ""}),
              Column("select guser_info from ugjoin_status order by user_id, group_id, login_id;"));
    auto binary = Msg(kGroup, "a", "g", "i2", 3, kDoSave, std::string("\x01\x00\xff", 3));
    binary->BMsgBinary = true;
    ASSERT_EQ(0, Add(binary));
    EXPECT_EQ("AQD/", Value("select guser_info from ugjoin_status where login_id = 'L2';"));
    EXPECT_TRUE(Ids(kGroup).empty()) << "not stored as a message";

    // To a single user it is an ordinary message.
    ASSERT_EQ(0, Add(Msg(kUser, "a", "b", "i3", 3, kDoSave, "to b")));
    EXPECT_EQ((std::vector<std::string>{"i3"}), Ids(kUser));
    EXPECT_EQ("AQD/", Value("select guser_info from ugjoin_status where login_id = 'L2';"));
}

TEST_P(SaveTest, StreamStopDeletesTheSendersNamedStreams)
{
    const char* rows[][3] = {{"g", "a", "11"}, {"g", "a", "22"}, {"g", "a", "33"}, {"g", "b", "11"}, {"h", "a", "11"}};
    for (auto& r : rows)
        ASSERT_EQ(0, Db.Exec(std::string("insert into stream_publish (room_id, user_id, stream_id) values('") + r[0] +
                             "', '" + r[1] + "', " + r[2] + ");"));
    auto left = [this] {
        std::vector<std::string> out;
        for (const auto& r : Rows("select room_id, user_id, stream_id from stream_publish order by room_id, "
                                  "user_id, stream_id;"))
            out.push_back(r[0] + ":" + r[1] + ":" + r[2]);
        return out;
    };

    // Numbers instead of texts, and content that is no JSON object, name nothing.
    for (const char* content : {"{\"audioSsrc\": 11, \"videoSsrc\": 22}", "not json", "[\"11\"]", ""})
    {
        EXPECT_EQ(-1, Add(Msg(kGroup, "a", "g", "s", 402, kDoSave, content))) << content;
        EXPECT_EQ(5u, left().size()) << content;
    }
    ASSERT_EQ(0, Add(Msg(kGroup, "a", "g", "s", 402, kDoSave, "  {\"audioSsrc\": \" 11 \", \"videoSsrc\": \"22\"}\n")))
        << Res.Text;
    EXPECT_EQ((std::vector<std::string>{"g:a:33", "g:b:11", "h:a:11"}), left());
    EXPECT_TRUE(Ids(kGroup).empty());
}

TEST_P(SaveTest, AStreamStopReportsTheFirstDeleteThatFailsEvenWhenALaterOneWorks)
{
    for (const char* id : {"11", "22"})
        ASSERT_EQ(0, Db.Exec(std::string("insert into stream_publish (room_id, user_id, stream_id) values('g', 'a', ") +
                             id + ");"));
    // The database refuses to delete stream 11 (the first one named).
    const std::string trigger =
        IsMysql() ? "create trigger keep11 before delete on stream_publish for each row begin "
                    "if old.stream_id = 11 then signal sqlstate '45000' set message_text = 'stream 11 is kept'; "
                    "end if; end"
                  : "create trigger keep11 before delete on stream_publish when old.stream_id = 11 "
                    "begin select raise(abort, 'stream 11 is kept'); end;";
    ASSERT_EQ(0, Db.Exec(trigger));
    EXPECT_EQ(-1, Add(Msg(kGroup, "a", "g", "s", 402, kDoSave, "{\"audioSsrc\": \"11\", \"videoSsrc\": \"22\"}")));
    EXPECT_EQ(static_cast<uint32_t>(SDB_CODE_DB_ERROR), Res.Code);
    EXPECT_NE(std::string::npos, Res.Text.find("stream 11 is kept")) << Res.Text;
    EXPECT_EQ("11", Value("select group_concat(stream_id) from stream_publish;")) << "the other stream is still stopped";
}

TEST_P(SaveTest, ConcurrentCoversLeaveOneRow)
{
    // Two store objects (two modules, two connections) cover the same
    // sender's message at once.
    CSDBAct other(Db.SDBConf());
    ASSERT_EQ(0, other.Init());
    std::atomic<int> failures{0};
    auto run = [&failures](CSDBAct* act, const std::string& prefix) {
        for (int i = 0; i < 20; ++i)
        {
            CNetResult res;
            auto m = StoreTestBase::Msg(2, "a", "g", prefix + std::to_string(i), 300, 2, "x");
            if (act->AddMsg(m, res) != 0)
                ++failures;
        }
    };
    std::thread t1(run, Act.get(), "p");
    std::thread t2(run, &other, "q");
    t1.join();
    t2.join();
    EXPECT_EQ("1", Value("select count(*) from msg_group;"));
    // Some covers may lose a lock race and fail; none may add a second row.
    EXPECT_LT(failures.load(), 40);
}

INSTANTIATE_ON_BOTH_DATABASES(SaveTest);

TEST(StoreWithoutConnection, EverySaveFailsWithCodeAndEmptyText)
{
    CSDBAct act(CSDBConf{}); // never opened
    for (uint32_t kind : {kUser, kGroup, kBCast})
    {
        for (uint32_t srv : {1u, 3u, 200u})
        {
            for (uint32_t save : {kDoSave, kDoUCover, kDoACover})
            {
                CNetResult res;
                EXPECT_EQ(-1, act.AddMsg(StoreTestBase::Msg(kind, "a", "b", "m", srv, save), res));
                EXPECT_EQ(SDB_CODE_DB_ERROR, res.Code);
                EXPECT_EQ("", res.Text);
            }
        }
    }
}

TEST(StreamIds, ParsedFromTheStopContent)
{
    struct Case
    {
        std::string content;
        std::vector<int32_t> ids;
    };
    std::string deep(5000, '[');
    const Case cases[] = {
        {"{\"audioSsrc\":\"11\",\"videoSsrc\":\"22\"}", {11, 22}},
        {"{\"videoSsrc\":\"22\",\"audioSsrc\":\"11\"}", {11, 22}},
        {"\r\n\t {\"audioSsrc\":\"\t-7 \"} \n", {-7}},
        {"{\"videoSsrc\":\"+5x\"}", {5}},
        {"{\"videoSsrc\":\"abc\"}", {0}},
        {"{\"audioSsrc\":\"2147483647\",\"videoSsrc\":\"-2147483648\"}", {2147483647, -2147483648}},
        {"{\"audioSsrc\":\"2147483648\",\"videoSsrc\":\"9\"}", {9}},
        {"{\"audioSsrc\":11,\"videoSsrc\":null}", {}},
        {"{\"audioSsrc\":[\"1\"],\"videoSsrc\":{\"a\":\"2\"}}", {}},
        {"{}", {}},
        {"[\"11\"]", {}},
        {"\"11\"", {}},
        {"{\"audioSsrc\":\"1\"", {}},
        {deep, {}},
        {"", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.ids, CSDBAct::ParseStreamIds(c.content)) << c.content.substr(0, 60);
}
} // namespace
