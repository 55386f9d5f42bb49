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
// Further operations (status rows, queries, obtaining messages) belong in
// files of their own beside these.

#include "act/CSDBConf.h"
#include "net/CNetResult.h"
#include "sig/CSigRecords.h"

#include <cstdint>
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
    // Limits a statement to the messages the operator may change.
    int OperatorCondition(EKind kind, const CSigMsgDeleteReq& req, std::string& cond, CNetResult& res);

private:
    struct MsgValues;
    int PrepareMsg(const CSigMessage& msg, MsgValues& v, CNetResult& res);
    std::string SaveStatement(EKind kind, const MsgValues& v);
    int CheckIdOwner(EKind kind, const MsgValues& v, CNetResult& res);
    int FinishTransaction(int ret, CNetResult& res);
    int DoSave(EKind kind, const MsgPtr& msg, CNetResult& res);
    enum class ECover
    {
        Sender,
        Any,
    };
    int DoCover(EKind kind, ECover cover, const MsgPtr& msg, CNetResult& res);
    int Cancel(EKind kind, const MsgPtr& msg, CNetResult& res);

    int DelSelfRun(EKind kind, uint32_t selector, const DelReqPtr& req, CNetResult& res);
    int AddDelMarks(EKind kind, const DelReqPtr& req, const CRDBResult* rows);
    int DelSignRun(EKind kind, uint32_t selector, const DelReqPtr& req, CNetResult& res);
    int DelRealRun(EKind kind, uint32_t selector, const DelReqPtr& req, CNetResult& res);

    int CreateTable(const std::string& body, const std::string& label);
    int DropTableLogged(const std::string& table, const std::string& label);
    int EnsureStatusTable(const std::string& table, const std::string& body, const std::string& createLabel,
                          const std::string& dropLabel);
    int ClearOwnStatusRows();

    CSDBConf Conf;
    std::shared_ptr<CRDBEngine> Engine;
    std::mutex Mutex;
};
