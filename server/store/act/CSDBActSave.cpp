// Saving messages: the choice between storing a message and acting on one,
// the three instructions (cancel, group user info, stream stop) and the
// dispatch by save type.

#include "act/CSDBAct.h"

#include "act/SDBCodes.h"
#include "rdb/CRDBEngine.h"
#include "sig/SigEnums.h"
#include "util/Base64.h"

#include <json/json.h>

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <sstream>

namespace
{
const char* const kBlanks = "\t \r\n";

std::string Trimmed(const std::string& text)
{
    std::string::size_type first = text.find_first_not_of(kBlanks);
    if (first == std::string::npos)
        return std::string();
    std::string::size_type last = text.find_last_not_of(kBlanks);
    return text.substr(first, last - first + 1);
}

// Leading decimal digits with an optional sign; false when the number does
// not fit a signed 32-bit value.
bool LeadingInt32(const std::string& text, int32_t& value)
{
    std::string::size_type i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
    {
        negative = text[i] == '-';
        ++i;
    }
    int64_t number = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    {
        number = number * 10 + (text[i] - '0');
        if (number > static_cast<int64_t>(std::numeric_limits<int32_t>::max()) + 1)
            return false;
    }
    if (negative)
        number = -number;
    if (number > std::numeric_limits<int32_t>::max() || number < std::numeric_limits<int32_t>::min())
        return false;
    value = static_cast<int32_t>(number);
    return true;
}

int Unknown(CNetResult& res, const std::string& label, const std::string& name, uint32_t value)
{
    res.Code = SDB_CODE_UNKNOWN;
    res.Text = label + name + "(" + std::to_string(value) + ")";
    return -1;
}
} // namespace

int CSDBAct::AddMsg(const MsgPtr& msg, CNetResult& res)
{
    if (!msg)
        return -1;
    int ret = 0;
    switch (msg->MsgType)
    {
    case KindUser:
        ret = msg->SrvType == static_cast<uint32_t>(EServiceType::Cancel) ? CancelUMsg(msg, res) : AddUMsg(msg, res);
        break;
    case KindGroup:
        if (msg->SrvType == static_cast<uint32_t>(EServiceType::Cancel))
            ret = CancelGMsg(msg, res);
        else if (msg->SrvType == static_cast<uint32_t>(EServiceType::GUserInfo))
            ret = SetGUserInfo(msg, res);
        else if (msg->SrvType == static_cast<uint32_t>(EServiceType::Stream_Stop))
            ret = StopGStream(msg, res);
        else
            ret = AddGMsg(msg, res);
        break;
    case KindBCast:
        ret = msg->SrvType == static_cast<uint32_t>(EServiceType::Cancel) ? CancelBMsg(msg, res) : AddBMsg(msg, res);
        break;
    default:
        return Unknown(res, "UnKnown Add MsgType ", EMsgTypeName(msg->MsgType), msg->MsgType);
    }
    return ret < 0 ? -1 : 0;
}

int CSDBAct::AddGMsg(const MsgPtr& msg, CNetResult& res)
{
    switch (static_cast<EGSaveType>(msg->SaveType))
    {
    case EGSaveType::DoSave: return AddGMsgDoSave(msg, res);
    case EGSaveType::DoUCover: return AddGMsgDoUCover(msg, res);
    case EGSaveType::DoACover: return AddGMsgDoACover(msg, res);
    default: return Unknown(res, "UnKnown Group Msg SaveType ", EGSaveTypeName(msg->SaveType), msg->SaveType);
    }
}

int CSDBAct::AddUMsg(const MsgPtr& msg, CNetResult& res)
{
    switch (static_cast<EUSaveType>(msg->SaveType))
    {
    case EUSaveType::DoSave:
    case EUSaveType::DoSaveSend:
    case EUSaveType::DoSaveRecv: return AddUMsgDoSave(msg, res);
    case EUSaveType::DoUCover:
    case EUSaveType::DoUCoverSend:
    case EUSaveType::DoUCoverRecv: return AddUMsgDoUCover(msg, res);
    case EUSaveType::DoACover:
    case EUSaveType::DoACoverSend:
    case EUSaveType::DoACoverRecv: return AddUMsgDoACover(msg, res);
    default: return Unknown(res, "UnKnown User Msg SaveType ", EUSaveTypeName(msg->SaveType), msg->SaveType);
    }
}

int CSDBAct::AddBMsg(const MsgPtr& msg, CNetResult& res)
{
    switch (static_cast<EBSaveType>(msg->SaveType))
    {
    case EBSaveType::DoSave: return AddBMsgDoSave(msg, res);
    case EBSaveType::DoUCover: return AddBMsgDoUCover(msg, res);
    case EBSaveType::DoACover: return AddBMsgDoACover(msg, res);
    default: return Unknown(res, "UnKnown BCast Msg SaveType ", EBSaveTypeName(msg->SaveType), msg->SaveType);
    }
}

int CSDBAct::Cancel(EKind kind, const MsgPtr& msg, CNetResult& res)
{
    std::lock_guard<std::mutex> lock(Mutex);
    if (!Engine || !Engine->GetConn())
        return FailDb(res);
    std::string sender;
    std::string recver;
    std::string msgId;
    if (!Quote(msg->SenderId, sender, res) || !Quote(msg->RecverId, recver, res) ||
        !Quote(msg->Content, msgId, res))
        return -1;
    std::string sql = std::string("update ") + MsgTable(kind) + " set  msg_state = 1, remove_time = " +
                      std::to_string(msg->TimeCreat) + " where sender_id = '" + sender + "'";
    if (kind != KindBCast)
        sql += " and recver_id = '" + recver + "'";
    sql += " and msg_id = '" + msgId + "';";
    int ret = Engine->Execute(sql);
    if (ret != 0)
        FailDb(res);
    return ret;
}

int CSDBAct::CancelUMsg(const MsgPtr& msg, CNetResult& res) { return Cancel(KindUser, msg, res); }
int CSDBAct::CancelGMsg(const MsgPtr& msg, CNetResult& res) { return Cancel(KindGroup, msg, res); }
int CSDBAct::CancelBMsg(const MsgPtr& msg, CNetResult& res) { return Cancel(KindBCast, msg, res); }

int CSDBAct::SetGUserInfo(const MsgPtr& msg, CNetResult& res)
{
    std::lock_guard<std::mutex> lock(Mutex);
    if (!Engine || !Engine->GetConn())
        return FailDb(res);
    std::string info;
    if (msg->BMsgBinary)
        info = Base64Encode(reinterpret_cast<const unsigned char*>(msg->Content.data()),
                            static_cast<unsigned>(msg->Content.size()));
    else if (!Quote(msg->Content, info, res))
        return -1;
    std::string sender;
    std::string group;
    if (!Quote(msg->SenderId, sender, res) || !Quote(msg->RecverId, group, res))
        return -1;
    int ret = Engine->Execute("update ugjoin_status set  guser_info = '" + info + "' where user_id = '" + sender +
                              "' and group_id = '" + group + "';");
    if (ret != 0)
        FailDb(res);
    return ret;
}

std::vector<int32_t> CSDBAct::ParseStreamIds(const std::string& content)
{
    std::vector<int32_t> ids;
    std::string text = Trimmed(content) + "\n";
    Json::Value root;
    try
    {
        Json::CharReaderBuilder builder;
        std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        std::string errors;
        if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors))
            return ids;
    }
    catch (const std::exception&)
    {
        // Nesting beyond the reader's limit.
        return ids;
    }
    if (!root.isObject())
        return ids;
    for (const char* member : {"audioSsrc", "videoSsrc"})
    {
        const Json::Value& value = root[member];
        if (value.isNull() || !value.isString())
            continue;
        int32_t id = 0;
        if (LeadingInt32(Trimmed(value.asString()), id))
            ids.push_back(id);
    }
    return ids;
}

int CSDBAct::StopGStream(const MsgPtr& msg, CNetResult& res)
{
    std::lock_guard<std::mutex> lock(Mutex);
    std::vector<int32_t> ids = ParseStreamIds(msg->Content);
    if (ids.empty())
    {
        res.Code = SDB_CODE_BAD_VALUE;
        res.Text = "Stream Stop Names No Stream";
        return -1;
    }
    if (!Engine || !Engine->GetConn())
        return FailDb(res);
    std::string room;
    std::string sender;
    if (!Quote(msg->RecverId, room, res) || !Quote(msg->SenderId, sender, res))
        return -1;
    // Every stream named is tried; the first failure is the one reported,
    // and a later success does not hide it.
    int ret = 0;
    for (int32_t id : ids)
    {
        // Only the sender's own streams of that room.
        const int r = Engine->Execute("delete from stream_publish where  room_id = '" + room + "' and stream_id = " +
                                      std::to_string(static_cast<uint32_t>(id)) + " and user_id = '" + sender + "'");
        if (r != 0 && ret == 0)
            ret = FailDb(res);
    }
    return ret;
}
