#include "log/CDbgLogMod.h"

#include "log/CDbgLog.h"
#include "net/ENetProto.h"
#include "sig/SigEnums.h"
#include "work/SWNType.h"

namespace {

const uint16_t kCmdLoginReq = 0x0001;
const uint16_t kCmdLogoutReq = 0x0003;
const uint16_t kCmdGroupJoinReq = 0x0005;
const uint16_t kCmdGroupLeaveReq = 0x0007;
const uint16_t kCmdMessage = 0x2000;
const uint16_t kCmdMessageAck = 0xA000;

void AddConnKeys(Json::Value& line, const CDbgLog& r)
{
    line["user_id"] = r.UserId;
    line["connect_id"] = Json::UInt64(r.ConnId);
    line["net_proto"] = ENetProtoName(r.NetProto);
    line["opp_ip"] = r.PeerAddr.IP;
    line["opp_port"] = Json::Int(r.PeerAddr.Port);
}

void AddPacketKeys(Json::Value& line, const CDbgLog& r)
{
    line["pk_seq"] = Json::UInt(r.PkgIdx.Sequence);
    line["pk_conn"] = Json::UInt64(r.PkgIdx.ConnId);
    line["pk_time"] = Json::UInt64(r.PkgIdx.SendTime);
    line["pk_type"] = ECmdTypeName(static_cast<uint32_t>(r.PkgIdx.Command));
}

void AddMessageKeys(Json::Value& line, const CDbgLog& r)
{
    line["MsgId"] = r.MsgId;
    // Contents can carry typed keystrokes: only their size reaches the log.
    line["MsgContent"] = "[" + std::to_string(r.MsgContent.size()) + " bytes]";
}

}  // namespace

CDbgLogMod::~CDbgLogMod()
{
    StopLogger();
}

int CDbgLogMod::Start(const CDLogBase& base)
{
    return StartLogger(base);
}

void CDbgLogMod::Stop()
{
    StopLogger();
}

void CDbgLogMod::InitTags(CDLTagTable& tags)
{
    CDLogOpt::InitTags(tags);
    RegisterLogTag(tags, DLTAG_CONNECT, "DLTAG_CONNECT");
    RegisterLogTag(tags, DLTAG_DISCONNECT, "DLTAG_DISCONNECT");
    RegisterLogTag(tags, DLTAG_RECVPACKET, "DLTAG_RECVPACKET");
    RegisterLogTag(tags, DLTAG_SENDPACKET, "DLTAG_SENDPACKET");
    RegisterLogTag(tags, DLTAG_RECVKALIVE, "DLTAG_RECVKALIVE");
    RegisterLogTag(tags, DLTAG_SENDKALIVE, "DLTAG_SENDKALIVE");
    RegisterLogTag(tags, DLTAG_PROCSWORK, "DLTAG_PROCSWORK");
    RegisterLogTag(tags, DLTAG_PROCKCPPK, "DLTAG_PROCKCPPK");
    RegisterLogTag(tags, DLTAG_MQPUB, "DLTAG_MQPUB");
    RegisterLogTag(tags, DLTAG_MQMSG, "DLTAG_MQMSG");
    RegisterLogTag(tags, DLTAG_MQSUB, "DLTAG_MQSUB");
    RegisterLogTag(tags, DLTAG_MQUNSUB, "DLTAG_MQUNSUB");
}

void CDbgLogMod::AddRecordFields(Json::Value& line, const std::shared_ptr<CDLog>& record)
{
    auto rec = std::dynamic_pointer_cast<CDbgLog>(record);
    if (!rec)
        return;
    const CDbgLog& r = *rec;
    switch (r.Tag) {
    case DLTAG_CONNECT:
    case DLTAG_DISCONNECT:
        AddConnKeys(line, r);
        break;
    case DLTAG_RECVPACKET:
    case DLTAG_RECVKALIVE:
    case DLTAG_SENDKALIVE:
        AddConnKeys(line, r);
        AddPacketKeys(line, r);
        break;
    case DLTAG_SENDPACKET:
        AddConnKeys(line, r);
        AddPacketKeys(line, r);
        if (r.PkgIdx.Command == kCmdMessageAck)
            line["MsgId"] = r.MsgId;
        break;
    case DLTAG_PROCSWORK: {
        std::string name;
        SWNTypeName(r.WorkType, name);
        line["swork_type"] = name;
        switch (r.WorkType) {
        case SWNType_Net_GData:
            line["user_id"] = r.UserId;
            line["recv_id"] = r.RecvId;
            AddPacketKeys(line, r);
            if (r.PkgIdx.Command == kCmdMessage)
                AddMessageKeys(line, r);
            break;
        case SWNType_Net_UData: {
            line["user_id"] = r.UserId;
            line["recv_id"] = r.RecvId;
            AddPacketKeys(line, r);
            const uint16_t cmd = r.PkgIdx.Command;
            rec->Text = ECmdTypeName(static_cast<uint32_t>(cmd));
            line["ELog"] = rec->Text;
            if (cmd == kCmdMessage) {
                AddMessageKeys(line, r);
            } else if (cmd == kCmdLoginReq || cmd == kCmdLogoutReq || cmd == kCmdGroupJoinReq ||
                       cmd == kCmdGroupLeaveReq) {
                line["connect_id"] = Json::UInt64(r.ConnId);
                line["net_proto"] = ENetProtoName(r.NetProto);
                line["opp_ip"] = r.PeerAddr.IP;
                line["opp_port"] = Json::Int(r.PeerAddr.Port);
            }
            break;
        }
        case SWNType_Net_BData:
            line["user_id"] = r.UserId;
            AddPacketKeys(line, r);
            break;
        case SWNType_Net_Disconn:
            AddConnKeys(line, r);
            break;
        case SWNType_Group_UserIn:
        case SWNType_Group_UserOut:
            line["user_id"] = r.UserId;
            line["group_id"] = r.GroupId;
            break;
        case SWNType_Group_UConnIn:
        case SWNType_Group_UConnOut:
            line["user_id"] = r.UserId;
            line["connect_id"] = Json::UInt64(r.ConnId);
            break;
        default:
            break;
        }
        break;
    }
    case DLTAG_PROCKCPPK:
        AddConnKeys(line, r);
        line["kcp_id"] = Json::UInt(r.KcpId);
        line["KcpPeekSize"] = Json::UInt(r.KcpPeekSize);
        line["KcpAllBufLen"] = Json::UInt(r.KcpAllBufLen);
        line["KcpUdpDataLen"] = Json::UInt(r.KcpUdpDataLen);
        line["KcpRecvBufLen"] = Json::UInt(r.KcpRecvBufLen);
        line["KcpRecvDataLen"] = Json::UInt(r.KcpRecvDataLen);
        line["KcpSendDataLen"] = Json::UInt(r.KcpSendDataLen);
        break;
    case DLTAG_MQPUB:
    case DLTAG_MQMSG:
    case DLTAG_MQSUB:
    case DLTAG_MQUNSUB:
        line["mq_chname"] = r.ChName;
        break;
    default:
        break;
    }
}
