// Login-user queries: one user's newest login, and the users who logged in
// within a time window (optionally whose name contains a text), each listed
// once with the values of his newest login in the window.

#include "act/CSDBAct.h"

#include "act/SDBRows.h"
#include "rdb/CRDBResult.h"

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
    auto build = [&](std::string& sql) {
        std::string user;
        if (!Quote(req->UserId, user, res))
            return false;
        sql = std::string("select ") + kLUserColumns + ", login_time AS ulin_time from ulogin_status where user_id = '" +
              user + "' order by ulin_time desc, login_id desc limit 1;";
        return true;
    };
    return SelectRows(build, [&](const CRDBResult* rows) { ReadLUserRows(rows, list); }, res);
}

int CSDBAct::GetLUserList(const std::shared_ptr<CSigLUserListReq>& req, LUserList& list, CNetResult& res)
{
    if (!req)
        return -1;
    auto build = [&](std::string& sql) {
        std::string where = TimeWindowText("login_time", req->TimeBegin, req->TimeEnd).substr(5);
        sql = LatestLoginPerUser(where, LimitText(req->PerCount));
        return true;
    };
    return SelectRows(build, [&](const CRDBResult* rows) { ReadLUserRows(rows, list); }, res);
}

int CSDBAct::SearchLUser(const std::shared_ptr<CSigLUserSearchReq>& req, LUserList& list, CNetResult& res)
{
    if (!req)
        return -1;
    auto build = [&](std::string& sql) {
        std::string like;
        if (!ContainsPattern("user_name", req->UNameKey, like, res))
            return false;
        sql = LatestLoginPerUser(like + TimeWindowText("login_time", req->TimeBegin, req->TimeEnd),
                                 LimitText(req->PerCount));
        return true;
    };
    return SelectRows(build, [&](const CRDBResult* rows) { ReadLUserRows(rows, list); }, res);
}

int CSDBAct::ReadLUserRows(const CRDBResult* rows, LUserList& list)
{
    ReadRowsInto(rows, list, &CSDBAct::ReadLUserRow);
    return 0;
}

int CSDBAct::ReadLUserRow(const CRDBResult* rows, uint64_t row, const std::shared_ptr<CLUserInfo>& info)
{
    if (!info)
        return 0;
    ForEachCell(rows, row, [&info](const std::string& name, const std::string& cell) {
        if (ReadUserCell(name, cell, *info))
            return;
        if (name == "ulin_time")
            info->TimeLogin = CellU64(cell);
    });
    return 0;
}
