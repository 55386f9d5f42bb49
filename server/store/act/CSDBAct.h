#pragma once
// The message store's unit of work: one database connection and one mutex,
// with every SQL operation of the store as a method. Each operation that
// touches the connection holds the mutex for its whole run; the dispatching
// operations (AddMsg, DelMsg and their kind dispatchers) take no lock.
//
// The operations are spread over files by concern:
//   CSDBAct.cpp          opening, schema, closing
//   CSDBActSave.cpp      AddMsg and its instructions (cancel, group user info, stream stop)
//   CSDBActSaveStmt.cpp  the nine save statements
//   CSDBActDelSelect.cpp the delete selectors shared by every delete way
//   CSDBActDelSelf.cpp   DelMsg and the delete way Self (deletion marks)
//   CSDBActDelSign.cpp   the delete way Sign (removed mark)
//   CSDBActDelReal.cpp   the delete way Real (rows deleted)
//   CSDBActTransaction.cpp the write transaction of saves and marks
//   CSDBActStatus.cpp    login and group-join status rows
//   CSDBActQuery.cpp     what the queries share: running a select, patterns
//   CSDBActLUser.cpp     login-user queries
//   CSDBActGUser.cpp     group-user and stream queries, group user count
//   CSDBActObtain.cpp    obtaining stored messages

#include "act/CSDBConf.h"
#include "net/CNetResult.h"
#include "sig/CSigRecords.h"

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CRDBEngine;
class CRDBResult;

class CSDBAct
{
public:
    explicit CSDBAct(const CSDBConf& conf);
    // Takes its settings from the process-wide configuration.
    CSDBAct();
    virtual ~CSDBAct();

    CSDBAct(const CSDBAct&) = delete;
    CSDBAct& operator=(const CSDBAct&) = delete;

    // ---- opening and schema ----
    int Open();
    int Init();
    void Uninit();
    // On SQLite: this connection's commits no longer wait for the disk
    // (synchronous NORMAL under the write-ahead log: the file stays whole,
    // a power loss may take its last commits back). Only for a connection
    // that writes nothing but status rows, which every start clears anyway.
    // Nothing on MariaDB. 0, or -1 without a connection.
    int RelaxCommitSync();

    int CreateGlobalInfo();
    int CreateUserAction();
    int CreateLoginStatus();
    int CreateGroupJoinStatus();
    int CreateMsgGroup();
    int CreateMsgUser();
    int CreateMsgBCast();
    int CreateMsgGroupDel();
    int CreateMsgUserDel();
    int CreateMsgBCastDel();
    int CreateStreamPublish();

    int DropUserAction();
    int DropLoginStatus();
    int DropGroupJoinStatus();

    const CSDBConf& GetConf() const { return Conf; }
    // The value of the server_id column of this server's status rows.
    const std::string& ServerInstance() const { return Conf.ServerInstance; }

    // ---- saving ----
    using MsgPtr = std::shared_ptr<CSigMessage>;

    int AddMsg(const MsgPtr& msg, CNetResult& res);

    int CancelUMsg(const MsgPtr& msg, CNetResult& res);
    int CancelGMsg(const MsgPtr& msg, CNetResult& res);
    int CancelBMsg(const MsgPtr& msg, CNetResult& res);
    int SetGUserInfo(const MsgPtr& msg, CNetResult& res);
    int StopGStream(const MsgPtr& msg, CNetResult& res);
    static std::vector<int32_t> ParseStreamIds(const std::string& content);

    int AddUMsg(const MsgPtr& msg, CNetResult& res);
    int AddGMsg(const MsgPtr& msg, CNetResult& res);
    int AddBMsg(const MsgPtr& msg, CNetResult& res);

    int AddGMsgDoSave(const MsgPtr& msg, CNetResult& res);
    int AddGMsgDoUCover(const MsgPtr& msg, CNetResult& res);
    int AddGMsgDoACover(const MsgPtr& msg, CNetResult& res);
    int AddUMsgDoSave(const MsgPtr& msg, CNetResult& res);
    int AddUMsgDoUCover(const MsgPtr& msg, CNetResult& res);
    int AddUMsgDoACover(const MsgPtr& msg, CNetResult& res);
    int AddBMsgDoSave(const MsgPtr& msg, CNetResult& res);
    int AddBMsgDoUCover(const MsgPtr& msg, CNetResult& res);
    int AddBMsgDoACover(const MsgPtr& msg, CNetResult& res);

    // ---- deleting ----
    using DelReqPtr = std::shared_ptr<CSigMsgDeleteReq>;

    int DelMsg(const DelReqPtr& req, CNetResult& res);

    // way Self: deletion marks of the operator
    int DelMsgSelf(const DelReqPtr& req, CNetResult& res);
    int DelGMsgSelf(const DelReqPtr& req, CNetResult& res);
    int DelUMsgSelf(const DelReqPtr& req, CNetResult& res);
    int DelBMsgSelf(const DelReqPtr& req, CNetResult& res);
    int DelGMsgSelfAll(const DelReqPtr& req, CNetResult& res);
    int DelGMsgSelfMsgID(const DelReqPtr& req, CNetResult& res);
    int DelGMsgSelfService(const DelReqPtr& req, CNetResult& res);
    int DelGMsgSelfUserID(const DelReqPtr& req, CNetResult& res);
    int DelGMsgSelfUService(const DelReqPtr& req, CNetResult& res);
    int DelUMsgSelfAll(const DelReqPtr& req, CNetResult& res);
    int DelUMsgSelfMsgID(const DelReqPtr& req, CNetResult& res);
    int DelUMsgSelfService(const DelReqPtr& req, CNetResult& res);
    int DelUMsgSelfSenderID(const DelReqPtr& req, CNetResult& res);
    int DelUMsgSelfSService(const DelReqPtr& req, CNetResult& res);
    int DelUMsgSelfRecverID(const DelReqPtr& req, CNetResult& res);
    int DelUMsgSelfRService(const DelReqPtr& req, CNetResult& res);
    int DelBMsgSelfAll(const DelReqPtr& req, CNetResult& res);
    int DelBMsgSelfMsgID(const DelReqPtr& req, CNetResult& res);
    int DelBMsgSelfService(const DelReqPtr& req, CNetResult& res);
    int DelBMsgSelfUserID(const DelReqPtr& req, CNetResult& res);
    int DelBMsgSelfUService(const DelReqPtr& req, CNetResult& res);
    // Mark writers: one mark of the operator per row of the select. A mark
    // the operator holds already is skipped; any other failure is -1.
    int AddGMsgDelMarks(const DelReqPtr& req, const CRDBResult* rows);
    int AddUMsgDelMarks(const DelReqPtr& req, const CRDBResult* rows);
    int AddBMsgDelMarks(const DelReqPtr& req, const CRDBResult* rows);
    static int GetRowMsgId(const CRDBResult* rows, uint64_t row, std::string& msgId);

    // way Sign: removed mark with the delete time
    int DelMsgSign(const DelReqPtr& req, CNetResult& res);
    int DelGMsgSign(const DelReqPtr& req, CNetResult& res);
    int DelUMsgSign(const DelReqPtr& req, CNetResult& res);
    int DelBMsgSign(const DelReqPtr& req, CNetResult& res);
    int DelGMsgSignAll(const DelReqPtr& req, CNetResult& res);
    int DelGMsgSignMsgID(const DelReqPtr& req, CNetResult& res);
    int DelGMsgSignService(const DelReqPtr& req, CNetResult& res);
    int DelGMsgSignUserID(const DelReqPtr& req, CNetResult& res);
    int DelGMsgSignUService(const DelReqPtr& req, CNetResult& res);
    int DelUMsgSignAll(const DelReqPtr& req, CNetResult& res);
    int DelUMsgSignMsgID(const DelReqPtr& req, CNetResult& res);
    int DelUMsgSignService(const DelReqPtr& req, CNetResult& res);
    int DelUMsgSignSenderID(const DelReqPtr& req, CNetResult& res);
    int DelUMsgSignSService(const DelReqPtr& req, CNetResult& res);
    int DelUMsgSignRecverID(const DelReqPtr& req, CNetResult& res);
    int DelUMsgSignRService(const DelReqPtr& req, CNetResult& res);
    int DelBMsgSignAll(const DelReqPtr& req, CNetResult& res);
    int DelBMsgSignMsgID(const DelReqPtr& req, CNetResult& res);
    int DelBMsgSignService(const DelReqPtr& req, CNetResult& res);
    int DelBMsgSignUserID(const DelReqPtr& req, CNetResult& res);
    int DelBMsgSignUService(const DelReqPtr& req, CNetResult& res);

    // way Real: rows deleted from the message table
    int DelMsgReal(const DelReqPtr& req, CNetResult& res);
    int DelGroupMsgReal(const DelReqPtr& req, CNetResult& res);
    int DelUserMsgReal(const DelReqPtr& req, CNetResult& res);
    int DelBCastMsgReal(const DelReqPtr& req, CNetResult& res);
    int DelGMsgRealAll(const DelReqPtr& req, CNetResult& res);
    int DelGMsgRealMsgID(const DelReqPtr& req, CNetResult& res);
    int DelGMsgRealService(const DelReqPtr& req, CNetResult& res);
    int DelGMsgRealUserID(const DelReqPtr& req, CNetResult& res);
    int DelGMsgRealUService(const DelReqPtr& req, CNetResult& res);
    int DelUMsgRealAll(const DelReqPtr& req, CNetResult& res);
    int DelUMsgRealMsgID(const DelReqPtr& req, CNetResult& res);
    int DelUMsgRealService(const DelReqPtr& req, CNetResult& res);
    int DelUMsgRealSenderID(const DelReqPtr& req, CNetResult& res);
    int DelUMsgRealSService(const DelReqPtr& req, CNetResult& res);
    int DelUMsgRealRecverID(const DelReqPtr& req, CNetResult& res);
    int DelUMsgRealRService(const DelReqPtr& req, CNetResult& res);
    int DelBMsgRealAll(const DelReqPtr& req, CNetResult& res);
    int DelBMsgRealMsgID(const DelReqPtr& req, CNetResult& res);
    int DelBMsgRealService(const DelReqPtr& req, CNetResult& res);
    int DelBMsgRealUserID(const DelReqPtr& req, CNetResult& res);
    int DelBMsgRealUService(const DelReqPtr& req, CNetResult& res);

    // ---- login and group-join status rows ----
    // The login record is the login the joining or leaving user holds; it
    // may be null (its values are then empty and 0). Each returns 0 when its
    // statements ran, -1 (code 21 and the database's text) otherwise.
    using LoginPtr = std::shared_ptr<CSigLoginReq>;

    int AddLoginStatus(const LoginPtr& req, CNetResult& res);
    // Removes the login's memberships and its login row in one transaction.
    int DelLoginStatus(const std::shared_ptr<CSigLogoutReq>& req, CNetResult& res);
    int AddGroupJoinStatus(const std::shared_ptr<CSigGroupJoinReq>& req, const LoginPtr& login, CNetResult& res);
    int DelGroupJoinStatus(const std::shared_ptr<CSigGroupLeaveReq>& req, const LoginPtr& login, CNetResult& res);

    // ---- login-user queries (rows of ulogin_status, newest login per user) ----
    using LUserList = std::list<std::shared_ptr<CLUserInfo>>;

    int GetLUserInfo(const std::shared_ptr<CSigLUserInfoReq>& req, LUserList& list, CNetResult& res);
    int GetLUserList(const std::shared_ptr<CSigLUserListReq>& req, LUserList& list, CNetResult& res);
    int SearchLUser(const std::shared_ptr<CSigLUserSearchReq>& req, LUserList& list, CNetResult& res);
    static int ReadLUserRows(const CRDBResult* rows, LUserList& list);
    static int ReadLUserRow(const CRDBResult* rows, uint64_t row, const std::shared_ptr<CLUserInfo>& info);

    // ---- group-user and stream queries ----
    using GUserList = std::list<std::shared_ptr<CGUserInfo>>;
    using GStreamList = std::list<std::shared_ptr<CGStreamInfo>>;

    int GetGUserInfo(const std::shared_ptr<CSigGUserInfoReq>& req, GUserList& list, CNetResult& res);
    int GetGUserList(const std::shared_ptr<CSigGUserListReq>& req, GUserList& list, CNetResult& res);
    int SearchGUser(const std::shared_ptr<CSigGUserSearchReq>& req, GUserList& list, CNetResult& res);
    int GetGStreamList(const std::shared_ptr<CSigGStreamListReq>& req, GStreamList& list, CNetResult& res);
    // Whether the user has a join row for the group (member false on failure).
    int IsGroupMember(const std::string& groupId, const std::string& userId, bool& member, CNetResult& res);
    // Number of distinct users with a join row for the group; 0 on failure.
    int GetGroupUserCount(const std::string& groupId, uint32_t& count, CNetResult& res);
    static int ReadGUserRows(const CRDBResult* rows, GUserList& list);
    static int ReadGUserRow(const CRDBResult* rows, uint64_t row, const std::shared_ptr<CGUserInfo>& info);
    static int ReadGStreamRow(const CRDBResult* rows, uint64_t row, const std::shared_ptr<CGStreamInfo>& info);

    // ---- obtaining messages ----
    // Messages come back only to those who may read them: user messages to
    // their sender and receiver, group messages to members of the group.
    using ObtainReqPtr = std::shared_ptr<CSigMsgObtainReq>;
    using MsgInfoList = std::list<std::shared_ptr<CMsgInfo>>;

    int ObtainMsg(const ObtainReqPtr& req, MsgInfoList& list, CNetResult& res);
    int ObtainGroupMsg(const ObtainReqPtr& req, MsgInfoList& list, CNetResult& res);
    int ObtainUserMsg(const ObtainReqPtr& req, MsgInfoList& list, CNetResult& res);
    int ObtainBCastMsg(const ObtainReqPtr& req, MsgInfoList& list, CNetResult& res);
    int ObtainGMsgAll(const ObtainReqPtr& req, MsgInfoList& list, CNetResult& res);
    int ObtainGMsgMsgID(const ObtainReqPtr& req, MsgInfoList& list, CNetResult& res);
    int ObtainGMsgService(const ObtainReqPtr& req, MsgInfoList& list, CNetResult& res);
    int ObtainGMsgUserID(const ObtainReqPtr& req, MsgInfoList& list, CNetResult& res);
    int ObtainGMsgUService(const ObtainReqPtr& req, MsgInfoList& list, CNetResult& res);
    int ObtainUMsgAll(const ObtainReqPtr& req, MsgInfoList& list, CNetResult& res);
    int ObtainUMsgMsgID(const ObtainReqPtr& req, MsgInfoList& list, CNetResult& res);
    int ObtainUMsgService(const ObtainReqPtr& req, MsgInfoList& list, CNetResult& res);
    int ObtainUMsgSenderID(const ObtainReqPtr& req, MsgInfoList& list, CNetResult& res);
    int ObtainUMsgSService(const ObtainReqPtr& req, MsgInfoList& list, CNetResult& res);
    int ObtainUMsgRecverID(const ObtainReqPtr& req, MsgInfoList& list, CNetResult& res);
    int ObtainUMsgRService(const ObtainReqPtr& req, MsgInfoList& list, CNetResult& res);
    int ObtainBMsgAll(const ObtainReqPtr& req, MsgInfoList& list, CNetResult& res);
    int ObtainBMsgMsgID(const ObtainReqPtr& req, MsgInfoList& list, CNetResult& res);
    int ObtainBMsgService(const ObtainReqPtr& req, MsgInfoList& list, CNetResult& res);
    int ObtainBMsgUserID(const ObtainReqPtr& req, MsgInfoList& list, CNetResult& res);
    int ObtainBMsgUService(const ObtainReqPtr& req, MsgInfoList& list, CNetResult& res);
    static int ReadMsgRows(const CRDBResult* rows, const ObtainReqPtr& req, MsgInfoList& list);
    static int ReadMsgRow(const CRDBResult* rows, uint64_t row, const std::shared_ptr<CMsgInfo>& info,
                          std::string& markUser);

    // The values a message selector reads, whichever request carries them.
    struct SelectValues
    {
        std::string SenderId;
        std::string RecverId;
        std::string MsgId;
        uint32_t SrvType = 0;
        uint64_t TimeBegin = 0;
        uint64_t TimeEnd = 0;
    };

protected:
    // The three message kinds, by the MsgType value that names them.
    enum EKind : uint32_t
    {
        KindUser = 1,
        KindGroup = 2,
        KindBCast = 3,
    };
    static const char* MsgTable(EKind kind);
    static const char* MarkTable(EKind kind);
    // Name of a selector value for the kind ("UnKnown" outside its enum).
    static std::string DelTypeName(EKind kind, uint32_t value);
    // Writes code 3 and "UnKnown <Group|User|BCast> Msg DeleteType <name>(<value>)"; -1.
    static int UnknownDelType(EKind kind, uint32_t value, CNetResult& res);
    static bool DelTypeInRange(EKind kind, uint32_t value);

    // Helpers for operations that already hold the mutex.
    // Fails with code 21 and the engine's error text.
    int FailDb(CNetResult& res);
    // Escapes a text value for use between quotes; false (code 22) when it
    // holds a NUL byte.
    bool Quote(const std::string& text, std::string& out, CNetResult& res);
    // The selector's condition (it starts with a blank, follows "where ").
    int DelCondition(EKind kind, uint32_t selector, const CSigMsgDeleteReq& req, std::string& cond,
                     CNetResult& res);
    // Limits a statement to the messages the operator may change: his own,
    // and for user messages (unless senderOnly) also those sent to him.
    int OperatorCondition(EKind kind, const CSigMsgDeleteReq& req, bool senderOnly, std::string& cond,
                          CNetResult& res);
    // The selector's condition on columns named col + name (col is "" or a
    // table alias with its dot); 1 when the selector has no condition.
    int SelectCondition(EKind kind, uint32_t selector, const SelectValues& v, const std::string& col,
                        std::string& cond, CNetResult& res);

    // For the queries, with the mutex held: runs a select, handing the
    // result set (possibly none) to rows; -1 with code 21 when there is no
    // connection or the statement fails.
    int RunSelect(const std::string& sql, std::unique_ptr<CRDBResult>& rows, CNetResult& res);
    // Takes the mutex, lets build write the select (false: it refused a
    // value and wrote res) and runs it as RunSelect does; then, the mutex
    // released, hands the result set (possibly none) to read.
    using SelectBuilder = std::function<bool(std::string& sql)>;
    using RowsReader = std::function<void(const CRDBResult* rows)>;
    int SelectRows(const SelectBuilder& build, const RowsReader& read, CNetResult& res);
    // " and <col> >= B" and " and <col> < E" when E > B.
    static std::string TimeWindowText(const std::string& column, uint64_t begin, uint64_t end);
    // " limit N" when count is not 0.
    static std::string LimitText(uint32_t count);
    // The condition "<column> like '%key%'" with the key's own characters
    // standing for themselves except % (any run) and _ (any one character),
    // the same on both databases.
    bool ContainsPattern(const std::string& column, const std::string& key, std::string& cond, CNetResult& res);

private:
    struct MsgValues;
    int PrepareMsg(const CSigMessage& msg, MsgValues& v, CNetResult& res);
    std::string SaveStatement(EKind kind, const MsgValues& v);
    int CheckIdOwner(EKind kind, const MsgValues& v, CNetResult& res);
    // Opens a write transaction (-1 with code 21 when it cannot be opened).
    int BeginTransaction(CNetResult& res);
    // Commits when ret is 0, rolls back otherwise or when the commit fails.
    int FinishTransaction(int ret, CNetResult& res);
    int DoSave(EKind kind, const MsgPtr& msg, CNetResult& res);
    enum class ECover
    {
        Sender,
        Any,
    };
    int DoCover(EKind kind, ECover cover, const MsgPtr& msg, CNetResult& res);
    int Cancel(EKind kind, const MsgPtr& msg, CNetResult& res);

    // Writes code 3 and "<label> MsgType <name>(<value>)"; -1.
    static int UnknownMsgType(const char* label, uint32_t msgType, CNetResult& res);
    // One delete way's run for a kind and a selector in range.
    using DelWayRun = int (CSDBAct::*)(EKind kind, uint32_t selector, const DelReqPtr& req, CNetResult& res);
    // Checks the request's DeleteType for the kind, then runs the way.
    int DelKindRun(DelWayRun run, EKind kind, const DelReqPtr& req, CNetResult& res);
    int DelSelfRun(EKind kind, uint32_t selector, const DelReqPtr& req, CNetResult& res);
    int AddDelMarks(EKind kind, const DelReqPtr& req, const CRDBResult* rows);
    int DelSignRun(EKind kind, uint32_t selector, const DelReqPtr& req, CNetResult& res);
    int DelRealRun(EKind kind, uint32_t selector, const DelReqPtr& req, CNetResult& res);
    // Runs "<head> where <selector's condition><operator's condition>;".
    int DelStatementRun(EKind kind, uint32_t selector, const DelReqPtr& req, const std::string& head,
                        bool senderOnly, CNetResult& res);
    // Checks the request's ObtainType for the kind, then runs the select.
    int ObtainKindRun(EKind kind, const ObtainReqPtr& req, MsgInfoList& list, CNetResult& res);
    int ObtainRun(EKind kind, uint32_t selector, const ObtainReqPtr& req, MsgInfoList& list, CNetResult& res);

    int CreateTable(const std::string& body, const std::string& label);
    int DropTableLogged(const std::string& table, const std::string& label);
    int EnsureStatusTable(const std::string& table, const std::string& body, const std::string& createLabel,
                          const std::string& dropLabel);
    int ClearOwnStatusRows();
    // The (group_id, user_id) index of ugjoin_status, made when missing;
    // a failure is logged.
    int MakeGroupJoinIndex();

    CSDBConf Conf;
    std::shared_ptr<CRDBEngine> Engine;
    std::mutex Mutex;
};
