// The nine save statements: DoSave stores a message (or overwrites the row
// of the same id and sender), DoUCover replaces the sender's earlier message
// of the same kind of service, DoACover anybody's.

#include "act/CSDBAct.h"

#include "act/SDBCodes.h"
#include "rdb/CRDBEngine.h"
#include "rdb/CRDBResult.h"
#include "rdb/CRDBase.h"
#include "util/Base64.h"

// Every value of a message in the form its statements carry.
struct CSDBAct::MsgValues
{
    std::string Sender;
    std::string Recver;
    std::string Name;
    std::string MsgId;
    std::string Content;
    std::string MsgType;
    std::string SrvType;
    std::string IsBinary;
    std::string TimeCreat;
    std::string RawSender; // as the message carries it, for comparisons
};

int CSDBAct::PrepareMsg(const CSigMessage& msg, MsgValues& v, CNetResult& res)
{
    if (!Quote(msg.SenderId, v.Sender, res) || !Quote(msg.RecverId, v.Recver, res) ||
        !Quote(msg.SenderName, v.Name, res) || !Quote(msg.MsgId, v.MsgId, res))
        return -1;
    if (msg.BMsgBinary)
        v.Content = Base64Encode(reinterpret_cast<const unsigned char*>(msg.Content.data()),
                                 static_cast<unsigned>(msg.Content.size()));
    else if (!Quote(msg.Content, v.Content, res))
        return -1;
    v.MsgType = std::to_string(msg.MsgType);
    v.SrvType = std::to_string(msg.SrvType);
    v.IsBinary = msg.BMsgBinary ? "1" : "0";
    v.TimeCreat = std::to_string(msg.TimeCreat);
    v.RawSender = msg.SenderId;
    return 0;
}

std::string CSDBAct::SaveStatement(EKind kind, const MsgValues& v)
{
    return std::string("insert into ") + MsgTable(kind) +
           " (sender_id, recver_id, sender_name, msg_id, msg_content, msg_type, srv_type, msg_state, is_binary, "
           "create_time) values(  '" +
           v.Sender + "'" + ", '" + v.Recver + "'" + ", '" + v.Name + "'" + ", '" + v.MsgId + "'" + ", '" +
           v.Content + "'" + ", " + v.MsgType + ", " + v.SrvType + ", 0" + ", " + v.IsBinary + ", " + v.TimeCreat +
           ") " + Engine->UpsertClause("msg_id") + "  sender_id = '" + v.Sender + "'" + ", recver_id = '" +
           v.Recver + "'" + ", sender_name = '" + v.Name + "'" + ", msg_content = '" + v.Content + "'" +
           ", msg_type = " + v.MsgType + ", srv_type = " + v.SrvType + ", msg_state = 0" +
           ", is_binary = " + v.IsBinary + ", create_time = " + v.TimeCreat + ";";
}

// Inside a write transaction: the save statement may overwrite a stored
// row only when that row's sender is the message's sender.
int CSDBAct::CheckIdOwner(EKind kind, const MsgValues& v, CNetResult& res)
{
    CRDBase& conn = *Engine->GetConn();
    CRDBResult* raw = nullptr;
    int ret = conn.Query(std::string("select sender_id from ") + MsgTable(kind) + " where  msg_id = '" + v.MsgId +
                             "'" + conn.LockingRead() + ";",
                         raw);
    std::unique_ptr<CRDBResult> rows(raw);
    if (ret != 0)
        return FailDb(res);
    std::string owner;
    if (rows && rows->RowCount() > 0 && rows->Value(0, 0u, owner) == 0 && owner != v.RawSender)
    {
        res.Code = SDB_CODE_NOT_OWNER;
        res.Text = "Msg Id Is Stored For Another Sender";
        return -1;
    }
    return 0;
}

int CSDBAct::DoSave(EKind kind, const MsgPtr& msg, CNetResult& res)
{
    std::lock_guard<std::mutex> lock(Mutex);
    if (!Engine || !Engine->GetConn())
        return FailDb(res);
    MsgValues v;
    if (PrepareMsg(*msg, v, res) != 0)
        return -1;
    if (BeginTransaction(res) != 0)
        return -1;
    int ret = CheckIdOwner(kind, v, res);
    if (ret == 0 && Engine->Execute(SaveStatement(kind, v)) != 0)
        ret = FailDb(res);
    return FinishTransaction(ret, res);
}

int CSDBAct::DoCover(EKind kind, ECover cover, const MsgPtr& msg, CNetResult& res)
{
    std::lock_guard<std::mutex> lock(Mutex);
    if (!Engine || !Engine->GetConn())
        return FailDb(res);
    MsgValues v;
    if (PrepareMsg(*msg, v, res) != 0)
        return -1;

    // The rows a cover replaces, by kind and cover: the condition after
    // "where", and the columns the update writes before the common values.
    const std::string tail = " and msg_type = " + v.MsgType + " and srv_type = " + v.SrvType;
    const std::string pair = " ((sender_id = '" + v.Sender + "' and recver_id = '" + v.Recver + "')" +
                             " or (sender_id = '" + v.Recver + "' and recver_id = '" + v.Sender + "'))";
    std::string where;
    std::string head;
    if (kind == KindGroup)
    {
        if (cover == ECover::Sender)
        {
            where = " sender_id = '" + v.Sender + "' and recver_id = '" + v.Recver + "'" + tail;
            head = "sender_name = '" + v.Name + "'";
        }
        else
        {
            where = " recver_id = '" + v.Recver + "'" + tail;
            head = "sender_id = '" + v.Sender + "', sender_name = '" + v.Name + "'";
        }
    }
    else if (kind == KindUser)
    {
        if (cover == ECover::Sender)
        {
            where = " sender_id = '" + v.Sender + "' and recver_id = '" + v.Recver + "'" + tail;
            head = "sender_name = '" + v.Name + "'";
        }
        else
        {
            where = pair + tail;
            head = "sender_id = '" + v.Sender + "', recver_id = '" + v.Recver + "', sender_name = '" + v.Name + "'";
        }
    }
    else
    {
        if (cover == ECover::Sender)
        {
            where = " sender_id = '" + v.Sender + "'" + tail;
            head = "recver_id = '" + v.Recver + "', sender_name = '" + v.Name + "'";
        }
        else
        {
            where = " msg_type = " + v.MsgType + " and srv_type = " + v.SrvType;
            head = "sender_id = '" + v.Sender + "', recver_id = '" + v.Recver + "', sender_name = '" + v.Name + "'";
        }
    }
    const std::string values = ", msg_id = '" + v.MsgId + "', msg_content = '" + v.Content +
                               "', msg_state = 0, is_binary = " + v.IsBinary + ", create_time = " + v.TimeCreat;

    CRDBase& conn = *Engine->GetConn();
    if (BeginTransaction(res) != 0)
        return -1;
    // The select locks what it reads, so two covers of the same rows cannot
    // both find nothing and both insert.
    CRDBResult* raw = nullptr;
    int ret = conn.Query(std::string("select * from ") + MsgTable(kind) + " where " + where + conn.LockingRead() +
                             ";",
                         raw);
    std::unique_ptr<CRDBResult> rows(raw);
    if (ret != 0)
        return FinishTransaction(FailDb(res), res);
    std::string sql;
    if (rows && rows->RowCount() != 0)
    {
        sql = std::string("update ") + MsgTable(kind) + " set  " + head + values + " where" + where + ";";
    }
    else
    {
        if (CheckIdOwner(kind, v, res) != 0)
            return FinishTransaction(-1, res);
        sql = SaveStatement(kind, v);
    }
    if (Engine->Execute(sql) != 0)
        return FinishTransaction(FailDb(res), res);
    return FinishTransaction(0, res);
}

int CSDBAct::AddGMsgDoSave(const MsgPtr& msg, CNetResult& res) { return DoSave(KindGroup, msg, res); }
int CSDBAct::AddUMsgDoSave(const MsgPtr& msg, CNetResult& res) { return DoSave(KindUser, msg, res); }
int CSDBAct::AddBMsgDoSave(const MsgPtr& msg, CNetResult& res) { return DoSave(KindBCast, msg, res); }
int CSDBAct::AddGMsgDoUCover(const MsgPtr& msg, CNetResult& res) { return DoCover(KindGroup, ECover::Sender, msg, res); }
int CSDBAct::AddGMsgDoACover(const MsgPtr& msg, CNetResult& res) { return DoCover(KindGroup, ECover::Any, msg, res); }
int CSDBAct::AddUMsgDoUCover(const MsgPtr& msg, CNetResult& res) { return DoCover(KindUser, ECover::Sender, msg, res); }
int CSDBAct::AddUMsgDoACover(const MsgPtr& msg, CNetResult& res) { return DoCover(KindUser, ECover::Any, msg, res); }
int CSDBAct::AddBMsgDoUCover(const MsgPtr& msg, CNetResult& res) { return DoCover(KindBCast, ECover::Sender, msg, res); }
int CSDBAct::AddBMsgDoACover(const MsgPtr& msg, CNetResult& res) { return DoCover(KindBCast, ECover::Any, msg, res); }
