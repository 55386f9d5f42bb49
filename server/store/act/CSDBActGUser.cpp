// Group-user and stream queries: one member's newest join row, the members
// who joined a group within a time window (optionally whose name contains a
// text), each listed once with his newest join, a room's published streams,
// and the number of distinct users a group has.

#include "act/CSDBAct.h"

#include "act/SDBRows.h"
#include "rdb/CRDBResult.h"

namespace
{
const char* const kGUserColumns =
    "user_id, login_id, group_id, user_name, user_info, guser_info, device_id, device_type";

// The newest join row of every member among the rows the condition selects,
// earliest of those first.
std::string LatestJoinPerUser(const std::string& where, const std::string& limit)
{
    return std::string("select ") + kGUserColumns + ", guj_time from (select " + kGUserColumns +
           ", join_time AS guj_time, ROW_NUMBER() OVER (PARTITION BY user_id ORDER BY join_time DESC, login_id "
           "DESC) AS join_rank from ugjoin_status where " +
           where + ") latest where join_rank = 1 order by guj_time, user_id" + limit + ";";
}
} // namespace

int CSDBAct::GetGUserInfo(const std::shared_ptr<CSigGUserInfoReq>& req, GUserList& list, CNetResult& res)
{
    if (!req)
        return -1;
    auto build = [&](std::string& sql) {
        std::string user, group;
        if (!Quote(req->UserId, user, res) || !Quote(req->GroupId, group, res))
            return false;
        sql = std::string("select ") + kGUserColumns + ", join_time AS guj_time from ugjoin_status where user_id = '" +
              user + "' and group_id = '" + group + "' order by guj_time desc, login_id desc limit 1;";
        return true;
    };
    return SelectRows(build, [&](const CRDBResult* rows) { ReadGUserRows(rows, list); }, res);
}

int CSDBAct::GetGUserList(const std::shared_ptr<CSigGUserListReq>& req, GUserList& list, CNetResult& res)
{
    if (!req)
        return -1;
    auto build = [&](std::string& sql) {
        std::string group;
        if (!Quote(req->GroupId, group, res))
            return false;
        std::string where = "group_id = '" + group + "'" + TimeWindowText("join_time", req->TimeBegin, req->TimeEnd);
        sql = LatestJoinPerUser(where, LimitText(req->PerCount));
        return true;
    };
    return SelectRows(build, [&](const CRDBResult* rows) { ReadGUserRows(rows, list); }, res);
}

int CSDBAct::SearchGUser(const std::shared_ptr<CSigGUserSearchReq>& req, GUserList& list, CNetResult& res)
{
    if (!req)
        return -1;
    auto build = [&](std::string& sql) {
        std::string group, like;
        if (!Quote(req->GroupId, group, res) || !ContainsPattern("user_name", req->UNameKey, like, res))
            return false;
        std::string where = "group_id = '" + group + "' and " + like +
                            TimeWindowText("join_time", req->TimeBegin, req->TimeEnd);
        sql = LatestJoinPerUser(where, LimitText(req->PerCount));
        return true;
    };
    return SelectRows(build, [&](const CRDBResult* rows) { ReadGUserRows(rows, list); }, res);
}

int CSDBAct::GetGStreamList(const std::shared_ptr<CSigGStreamListReq>& req, GStreamList& list, CNetResult& res)
{
    if (!req)
        return -1;
    auto build = [&](std::string& sql) {
        std::string group;
        if (!Quote(req->GroupId, group, res))
            return false;
        sql = "select * from stream_publish where room_id = '" + group + "'" +
              TimeWindowText("start_time", req->TimeBegin, req->TimeEnd) + " order by start_time, stream_index" +
              LimitText(req->PerCount) + ";";
        return true;
    };
    return SelectRows(build, [&list](const CRDBResult* rows) { ReadRowsInto(rows, list, &CSDBAct::ReadGStreamRow); },
                      res);
}

int CSDBAct::IsGroupMember(const std::string& groupId, const std::string& userId, bool& member, CNetResult& res)
{
    member = false;
    auto build = [&](std::string& sql) {
        std::string group, user;
        if (!Quote(groupId, group, res) || !Quote(userId, user, res))
            return false;
        sql = "select user_id from ugjoin_status where group_id = '" + group + "' and user_id = '" + user +
              "' limit 1;";
        return true;
    };
    auto read = [&member](const CRDBResult* rows) { member = rows && rows->RowCount() > 0; };
    return SelectRows(build, read, res);
}

int CSDBAct::GetGroupUserCount(const std::string& groupId, uint32_t& count, CNetResult& res)
{
    count = 0;
    auto build = [&](std::string& sql) {
        std::string group;
        if (!Quote(groupId, group, res))
            return false;
        // The distinct users of the group, counted over the group's own
        // entries of the (group_id, user_id) index.
        sql = "select count(distinct user_id) AS guser_count from ugjoin_status where group_id = '" + group + "';";
        return true;
    };
    auto read = [&count](const CRDBResult* rows) {
        std::string cell;
        if (rows && rows->RowCount() > 0 && rows->Value(0, "guser_count", cell) == 0)
            count = CellU32(cell);
    };
    return SelectRows(build, read, res);
}

int CSDBAct::ReadGUserRows(const CRDBResult* rows, GUserList& list)
{
    ReadRowsInto(rows, list, &CSDBAct::ReadGUserRow);
    return 0;
}

int CSDBAct::ReadGUserRow(const CRDBResult* rows, uint64_t row, const std::shared_ptr<CGUserInfo>& info)
{
    if (!info)
        return 0;
    ForEachCell(rows, row, [&info](const std::string& name, const std::string& cell) {
        if (ReadUserCell(name, cell, *info))
            return;
        if (name == "group_id")
            info->GroupId = cell;
        else if (name == "guser_info")
            info->GUExtInfo = cell;
        else if (name == "guj_time")
            info->TimeGJoin = CellU64(cell);
    });
    return 0;
}

int CSDBAct::ReadGStreamRow(const CRDBResult* rows, uint64_t row, const std::shared_ptr<CGStreamInfo>& info)
{
    if (!info)
        return 0;
    ForEachCell(rows, row, [&info](const std::string& name, const std::string& cell) {
        if (name == "room_id")
            info->GroupId = cell;
        else if (name == "user_id")
            info->UserId = cell;
        else if (name == "stream_id")
            info->StreamId = CellU32(cell);
        else if (name == "stream_pt")
            info->StreamPt = CellU32(cell);
        else if (name == "stream_type")
            info->StreamType = CellU32(cell);
        else if (name == "stream_codec")
            info->StreamCodec = cell;
        else if (name == "tag")
            info->StreamTag = cell;
        else if (name == "publish_lan")
            info->PublishLan = cell;
        else if (name == "publish_wan")
            info->PublishWan = cell;
        else if (name == "publish_port")
            info->PublishPort = CellU32(cell);
        else if (name == "start_time")
            info->TimeStart = CellU64(cell);
    });
    return 0;
}
