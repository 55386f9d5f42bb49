// Group-user and stream queries: one member's newest join row, the members
// who joined a group within a time window (optionally whose name contains a
// text), each listed once with his newest join, a room's published streams,
// and the number of distinct users a group has.

#include "act/CSDBAct.h"

#include "rdb/CRDBEngine.h"
#include "rdb/CRDBResult.h"

#include <cstdlib>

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

uint32_t ToU32(const std::string& cell)
{
    return static_cast<uint32_t>(std::atoi(cell.c_str()));
}

uint64_t ToU64(const std::string& cell)
{
    return static_cast<uint64_t>(std::atoll(cell.c_str()));
}
} // namespace

int CSDBAct::GetGUserInfo(const std::shared_ptr<CSigGUserInfoReq>& req, GUserList& list, CNetResult& res)
{
    if (!req)
        return -1;
    std::unique_ptr<CRDBResult> rows;
    {
        std::lock_guard<std::mutex> lock(Mutex);
        std::string user, group;
        if (!Quote(req->UserId, user, res) || !Quote(req->GroupId, group, res))
            return -1;
        std::string sql = std::string("select ") + kGUserColumns +
                          ", join_time AS guj_time from ugjoin_status where user_id = '" + user +
                          "' and group_id = '" + group + "' order by guj_time desc, login_id desc limit 1;";
        if (RunSelect(sql, rows, res) != 0)
            return -1;
    }
    return ReadGUserRows(rows.get(), list);
}

int CSDBAct::GetGUserList(const std::shared_ptr<CSigGUserListReq>& req, GUserList& list, CNetResult& res)
{
    if (!req)
        return -1;
    std::unique_ptr<CRDBResult> rows;
    {
        std::lock_guard<std::mutex> lock(Mutex);
        std::string group;
        if (!Quote(req->GroupId, group, res))
            return -1;
        std::string where = "group_id = '" + group + "'" + TimeWindowText("join_time", req->TimeBegin, req->TimeEnd);
        if (RunSelect(LatestJoinPerUser(where, LimitText(req->PerCount)), rows, res) != 0)
            return -1;
    }
    return ReadGUserRows(rows.get(), list);
}

int CSDBAct::SearchGUser(const std::shared_ptr<CSigGUserSearchReq>& req, GUserList& list, CNetResult& res)
{
    if (!req)
        return -1;
    std::unique_ptr<CRDBResult> rows;
    {
        std::lock_guard<std::mutex> lock(Mutex);
        std::string group, like;
        if (!Quote(req->GroupId, group, res) || !ContainsPattern("user_name", req->UNameKey, like, res))
            return -1;
        std::string where = "group_id = '" + group + "' and " + like +
                            TimeWindowText("join_time", req->TimeBegin, req->TimeEnd);
        if (RunSelect(LatestJoinPerUser(where, LimitText(req->PerCount)), rows, res) != 0)
            return -1;
    }
    return ReadGUserRows(rows.get(), list);
}

int CSDBAct::GetGStreamList(const std::shared_ptr<CSigGStreamListReq>& req, GStreamList& list, CNetResult& res)
{
    if (!req)
        return -1;
    std::unique_ptr<CRDBResult> rows;
    {
        std::lock_guard<std::mutex> lock(Mutex);
        std::string group;
        if (!Quote(req->GroupId, group, res))
            return -1;
        std::string sql = "select * from stream_publish where room_id = '" + group + "'" +
                          TimeWindowText("start_time", req->TimeBegin, req->TimeEnd) +
                          " order by start_time, stream_index" + LimitText(req->PerCount) + ";";
        if (RunSelect(sql, rows, res) != 0)
            return -1;
    }
    if (!rows)
        return 0;
    const uint64_t count = rows->RowCount();
    for (uint64_t row = 0; row < count; ++row)
    {
        auto info = std::make_shared<CGStreamInfo>();
        ReadGStreamRow(rows.get(), row, info);
        list.push_back(info);
    }
    return 0;
}

int CSDBAct::GetGroupUserCount(const std::string& groupId, uint32_t& count, CNetResult& res)
{
    count = 0;
    std::unique_ptr<CRDBResult> rows;
    {
        std::lock_guard<std::mutex> lock(Mutex);
        std::string group;
        if (!Quote(groupId, group, res))
            return -1;
        // One row per distinct user of the group.
        std::string sql = "select count(*) AS guser_count from ugjoin_status where group_id = '" + group +
                          "' group by user_id;";
        if (RunSelect(sql, rows, res) != 0)
            return -1;
    }
    if (rows)
        count = static_cast<uint32_t>(rows->RowCount());
    return 0;
}

int CSDBAct::ReadGUserRows(const CRDBResult* rows, GUserList& list)
{
    if (rows == nullptr)
        return 0;
    const uint64_t count = rows->RowCount();
    for (uint64_t row = 0; row < count; ++row)
    {
        auto info = std::make_shared<CGUserInfo>();
        ReadGUserRow(rows, row, info);
        list.push_back(info);
    }
    return 0;
}

int CSDBAct::ReadGUserRow(const CRDBResult* rows, uint64_t row, const std::shared_ptr<CGUserInfo>& info)
{
    if (rows == nullptr || !info)
        return 0;
    const uint32_t columns = rows->ColumnCount();
    for (uint32_t col = 0; col < columns; ++col)
    {
        std::string name;
        std::string cell;
        rows->ColumnName(col, name);
        rows->Value(row, col, cell);
        if (cell.empty())
            continue;
        if (name == "user_id")
            info->UserId = cell;
        else if (name == "group_id")
            info->GroupId = cell;
        else if (name == "login_id")
            info->LoginId = cell;
        else if (name == "user_name")
            info->UserName = cell;
        else if (name == "user_info")
            info->UExtInfo = cell;
        else if (name == "guser_info")
            info->GUExtInfo = cell;
        else if (name == "device_id")
            info->DeviceId = cell;
        else if (name == "device_type")
            info->DeviceType = ToU32(cell);
        else if (name == "guj_time")
            info->TimeGJoin = ToU64(cell);
    }
    return 0;
}

int CSDBAct::ReadGStreamRow(const CRDBResult* rows, uint64_t row, const std::shared_ptr<CGStreamInfo>& info)
{
    if (rows == nullptr || !info)
        return 0;
    const uint32_t columns = rows->ColumnCount();
    for (uint32_t col = 0; col < columns; ++col)
    {
        std::string name;
        std::string cell;
        rows->ColumnName(col, name);
        rows->Value(row, col, cell);
        if (cell.empty())
            continue;
        if (name == "room_id")
            info->GroupId = cell;
        else if (name == "user_id")
            info->UserId = cell;
        else if (name == "stream_id")
            info->StreamId = ToU32(cell);
        else if (name == "stream_pt")
            info->StreamPt = ToU32(cell);
        else if (name == "stream_type")
            info->StreamType = ToU32(cell);
        else if (name == "stream_codec")
            info->StreamCodec = cell;
        else if (name == "tag")
            info->StreamTag = cell;
        else if (name == "publish_lan")
            info->PublishLan = cell;
        else if (name == "publish_wan")
            info->PublishWan = cell;
        else if (name == "publish_port")
            info->PublishPort = ToU32(cell);
        else if (name == "start_time")
            info->TimeStart = ToU64(cell);
    }
    return 0;
}
