// Login and group-join status rows: one row per login in ulogin_status and
// one per membership of a login in ugjoin_status, each tagged with this
// server's instance so that a restart clears only its own rows.

#include "act/CSDBAct.h"

#include "act/SDBCodes.h"
#include "rdb/CRDBEngine.h"
#include "rdb/CRDBase.h"

namespace
{
// The values taken from a login record; empty and 0 without one.
struct LoginValues
{
    std::string LoginId;
    std::string UserName;
    std::string UExtInfo;
    std::string DeviceId;
    uint32_t DeviceType = 0;
};

LoginValues FromLogin(const std::shared_ptr<CSigLoginReq>& login)
{
    LoginValues v;
    if (login)
    {
        v.LoginId = login->LoginId;
        v.UserName = login->UserName;
        v.UExtInfo = login->UExtInfo;
        v.DeviceId = login->DeviceId;
        v.DeviceType = login->DeviceType;
    }
    return v;
}
} // namespace

int CSDBAct::AddLoginStatus(const LoginPtr& req, CNetResult& res)
{
    if (!req)
        return -1;
    std::lock_guard<std::mutex> lock(Mutex);
    if (!Engine || !Engine->GetConn())
        return FailDb(res);
    std::string user, login, name, info, device, server;
    if (!Quote(req->UserId, user, res) || !Quote(req->LoginId, login, res) || !Quote(req->UserName, name, res) ||
        !Quote(req->UExtInfo, info, res) || !Quote(req->DeviceId, device, res) ||
        !Quote(Conf.ServerInstance, server, res))
        return -1;
    const std::string type = std::to_string(req->DeviceType);
    const std::string time = std::to_string(req->TimeLogin);
    std::string sql = "insert into ulogin_status (user_id, login_id, user_name, user_info, device_id, device_type, "
                      "login_time, server_id) values('" +
                      user + "', '" + login + "', '" + name + "', '" + info + "', '" + device + "', " + type + ", " +
                      time + ", '" + server + "')" + Engine->UpsertClause("user_id, login_id") + "user_name = '" +
                      name + "', user_info = '" + info + "', device_id = '" + device + "', device_type = " + type +
                      ", login_time = " + time + ", server_id = '" + server + "';";
    int ret = Engine->Execute(sql);
    if (ret != 0)
        return FailDb(res);
    return 0;
}

int CSDBAct::DelLoginStatus(const std::shared_ptr<CSigLogoutReq>& req, CNetResult& res)
{
    if (!req)
        return -1;
    std::lock_guard<std::mutex> lock(Mutex);
    if (!Engine || !Engine->GetConn())
        return FailDb(res);
    std::string user, login;
    if (!Quote(req->UserId, user, res) || !Quote(req->LoginId, login, res))
        return -1;
    const std::string where = " where user_id = '" + user + "' and login_id = '" + login + "';";
    // Memberships and login row go together: a failure leaves both as they were.
    CRDBase& conn = *Engine->GetConn();
    int ret = conn.BeginWrite();
    if (ret == 0)
        ret = conn.Execute("delete from ugjoin_status" + where);
    if (ret == 0)
        ret = conn.Execute("delete from ulogin_status" + where);
    if (ret == 0)
        ret = conn.Commit();
    if (ret != 0)
    {
        FailDb(res);
        conn.Rollback();
        ret = -1;
    }
    conn.End();
    return ret;
}

int CSDBAct::AddGroupJoinStatus(const std::shared_ptr<CSigGroupJoinReq>& req, const LoginPtr& loginRec,
                                CNetResult& res)
{
    if (!req)
        return -1;
    const LoginValues lv = FromLogin(loginRec);
    std::lock_guard<std::mutex> lock(Mutex);
    if (!Engine || !Engine->GetConn())
        return FailDb(res);
    std::string user, group, login, name, info, device, guinfo, server;
    if (!Quote(req->UserId, user, res) || !Quote(req->GroupId, group, res) || !Quote(lv.LoginId, login, res) ||
        !Quote(lv.UserName, name, res) || !Quote(lv.UExtInfo, info, res) || !Quote(lv.DeviceId, device, res) ||
        !Quote(req->GUExtInfo, guinfo, res) || !Quote(Conf.ServerInstance, server, res))
        return -1;
    const std::string type = std::to_string(lv.DeviceType);
    const std::string time = std::to_string(req->TimeGJoin);
    std::string sql = "insert into ugjoin_status (user_id, group_id, login_id, user_name, user_info, device_id, "
                      "device_type, guser_info, join_time, server_id) values('" +
                      user + "', '" + group + "', '" + login + "', '" + name + "', '" + info + "', '" + device +
                      "', " + type + ", '" + guinfo + "', " + time + ", '" + server + "')" +
                      Engine->UpsertClause("user_id, login_id, group_id") + "user_name = '" + name +
                      "', user_info = '" + info + "', device_id = '" + device + "', device_type = " + type +
                      ", guser_info = '" + guinfo + "', join_time = " + time + ", server_id = '" + server + "';";
    if (Engine->Execute(sql) != 0)
        return FailDb(res);
    return 0;
}

int CSDBAct::DelGroupJoinStatus(const std::shared_ptr<CSigGroupLeaveReq>& req, const LoginPtr& loginRec,
                                CNetResult& res)
{
    if (!req)
        return -1;
    const LoginValues lv = FromLogin(loginRec);
    std::lock_guard<std::mutex> lock(Mutex);
    if (!Engine || !Engine->GetConn())
        return FailDb(res);
    std::string user, group, login;
    if (!Quote(req->UserId, user, res) || !Quote(req->GroupId, group, res) || !Quote(lv.LoginId, login, res))
        return -1;
    if (Engine->Execute("delete from ugjoin_status where user_id = '" + user + "' and group_id = '" + group +
                        "' and login_id = '" + login + "';") != 0)
        return FailDb(res);
    return 0;
}
