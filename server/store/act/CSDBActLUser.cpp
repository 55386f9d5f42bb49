// Login-user queries: one user's newest login, and the users who logged in
// within a time window (optionally whose name contains a text), each listed
// once with the values of his newest login in the window.

#include "act/CSDBAct.h"

#include "rdb/CRDBEngine.h"
#include "rdb/CRDBResult.h"

#include <cstdlib>

namespace
{
const char* const kLUserColumns = "user_id, login_id, user_name, user_info, device_id, device_type";

// The newest login row of every user among the rows the condition selects,
// oldest of those first.
std::string LatestLoginPerUser(const std::string& where, const std::string& limit)
{
    return std::string("select ") + kLUserColumns + ", ulin_time from (select " + kLUserColumns +
           ", login_time AS ulin_time, ROW_NUMBER() OVER (PARTITION BY user_id ORDER BY login_time DESC, login_id "
           "DESC) AS login_rank from ulogin_status where " +
           where + ") latest where login_rank = 1 order by ulin_time, user_id" + limit + ";";
}
} // namespace

int CSDBAct::GetLUserInfo(const std::shared_ptr<CSigLUserInfoReq>& req, LUserList& list, CNetResult& res)
{
    if (!req)
        return -1;
    std::unique_ptr<CRDBResult> rows;
    {
        std::lock_guard<std::mutex> lock(Mutex);
        std::string user;
        if (!Quote(req->UserId, user, res))
            return -1;
        std::string sql = std::string("select ") + kLUserColumns +
                          ", login_time AS ulin_time from ulogin_status where user_id = '" + user +
                          "' order by ulin_time desc, login_id desc limit 1;";
        if (RunSelect(sql, rows, res) != 0)
            return -1;
    }
    return ReadLUserRows(rows.get(), list);
}

int CSDBAct::GetLUserList(const std::shared_ptr<CSigLUserListReq>& req, LUserList& list, CNetResult& res)
{
    if (!req)
        return -1;
    std::unique_ptr<CRDBResult> rows;
    {
        std::lock_guard<std::mutex> lock(Mutex);
        std::string where = TimeWindowText("login_time", req->TimeBegin, req->TimeEnd).substr(5);
        if (RunSelect(LatestLoginPerUser(where, LimitText(req->PerCount)), rows, res) != 0)
            return -1;
    }
    return ReadLUserRows(rows.get(), list);
}

int CSDBAct::SearchLUser(const std::shared_ptr<CSigLUserSearchReq>& req, LUserList& list, CNetResult& res)
{
    if (!req)
        return -1;
    std::unique_ptr<CRDBResult> rows;
    {
        std::lock_guard<std::mutex> lock(Mutex);
        std::string like;
        if (!ContainsPattern("user_name", req->UNameKey, like, res))
            return -1;
        std::string where = like + TimeWindowText("login_time", req->TimeBegin, req->TimeEnd);
        if (RunSelect(LatestLoginPerUser(where, LimitText(req->PerCount)), rows, res) != 0)
            return -1;
    }
    return ReadLUserRows(rows.get(), list);
}

int CSDBAct::ReadLUserRows(const CRDBResult* rows, LUserList& list)
{
    if (rows == nullptr)
        return 0;
    const uint64_t count = rows->RowCount();
    for (uint64_t row = 0; row < count; ++row)
    {
        auto info = std::make_shared<CLUserInfo>();
        ReadLUserRow(rows, row, info);
        list.push_back(info);
    }
    return 0;
}

int CSDBAct::ReadLUserRow(const CRDBResult* rows, uint64_t row, const std::shared_ptr<CLUserInfo>& info)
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
        else if (name == "login_id")
            info->LoginId = cell;
        else if (name == "user_name")
            info->UserName = cell;
        else if (name == "user_info")
            info->UExtInfo = cell;
        else if (name == "device_id")
            info->DeviceId = cell;
        else if (name == "device_type")
            info->DeviceType = static_cast<uint32_t>(std::atoi(cell.c_str()));
        else if (name == "ulin_time")
            info->TimeLogin = static_cast<uint64_t>(std::atoll(cell.c_str()));
    }
    return 0;
}
