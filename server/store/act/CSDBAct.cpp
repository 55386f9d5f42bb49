#include "act/CSDBAct.h"

#include "act/SDBCodes.h"
#include "act/SDBLog.h"
#include "rdb/CRDBEngine.h"
#include "rdb/CRDBase.h"

#include <set>

namespace
{
const char* const kGlobalInfo =
    "create table if not exists global_info(name VARCHAR(64) NOT NULL DEFAULT '', value VARCHAR(1024) NOT NULL "
    "DEFAULT '', UNIQUE(name))";

// The three status tables carry the server_id of the server whose logins
// they describe.
const char* const kUserAction =
    "create table if not exists user_action(user_id VARCHAR(64) NOT NULL DEFAULT '', login_id VARCHAR(128) NOT "
    "NULL DEFAULT '', group_id VARCHAR(64) NOT NULL DEFAULT '', user_name VARCHAR(128) NOT NULL DEFAULT '', "
    "user_info VARCHAR(2048) NOT NULL DEFAULT '', guser_info VARCHAR(2048) NOT NULL DEFAULT '', device_id "
    "VARCHAR(64) NOT NULL DEFAULT '', device_type INT NOT NULL DEFAULT 0, opt_type INT NOT NULL DEFAULT 0, "
    "opt_time BIGINT NOT NULL DEFAULT 0, server_id VARCHAR(128) NOT NULL DEFAULT '')";

const char* const kLoginStatus =
    "create table if not exists ulogin_status(user_id VARCHAR(64) NOT NULL DEFAULT '', login_id VARCHAR(128) "
    "NOT NULL DEFAULT '', user_name VARCHAR(128) NOT NULL DEFAULT '', user_info VARCHAR(2048) NOT NULL DEFAULT "
    "'', device_id VARCHAR(64) NOT NULL DEFAULT '', device_type INT NOT NULL DEFAULT 0, login_time BIGINT NOT "
    "NULL DEFAULT 0, server_id VARCHAR(128) NOT NULL DEFAULT '', UNIQUE(user_id, login_id))";

const char* const kGroupJoinStatus =
    "create table if not exists ugjoin_status(user_id VARCHAR(64) NOT NULL DEFAULT '', login_id VARCHAR(128) "
    "NOT NULL DEFAULT '', group_id VARCHAR(64) NOT NULL DEFAULT '', user_name VARCHAR(128) NOT NULL DEFAULT '', "
    "user_info VARCHAR(2048) NOT NULL DEFAULT '', guser_info VARCHAR(2048) NOT NULL DEFAULT '', device_id "
    "VARCHAR(64) NOT NULL DEFAULT '', device_type INT NOT NULL DEFAULT 0, join_time BIGINT NOT NULL DEFAULT 0, "
    "server_id VARCHAR(128) NOT NULL DEFAULT '', UNIQUE(user_id, login_id, group_id))";

std::string MsgTableText(const char* table)
{
    return std::string("create table if not exists ") + table +
           "(sender_id VARCHAR(64) NOT NULL DEFAULT '', recver_id VARCHAR(64) NOT NULL DEFAULT '', sender_name "
           "VARCHAR(128) NOT NULL DEFAULT '', msg_id VARCHAR(64) NOT NULL DEFAULT '', msg_content VARCHAR(2048) "
           "NOT NULL DEFAULT '', msg_type INT NOT NULL DEFAULT 0, srv_type INT NOT NULL DEFAULT 0, msg_state INT "
           "NOT NULL DEFAULT 0, is_binary TINYINT(1) NOT NULL DEFAULT 0, create_time BIGINT NOT NULL DEFAULT 0, "
           "remove_time BIGINT NOT NULL DEFAULT 0, primary key(msg_id))";
}

std::string MarkTableText(const char* table)
{
    return std::string("create table if not exists ") + table +
           "(msg_id VARCHAR(64) NOT NULL DEFAULT '', user_id VARCHAR(64) NOT NULL DEFAULT '', delete_time BIGINT "
           "NOT NULL DEFAULT 0, UNIQUE(msg_id, user_id))";
}

// Databases whose status rows of one server this process has cleared.
std::mutex g_clearedMutex;
std::set<std::string> g_cleared;

std::string DatabaseKey(const CSDBConf& conf)
{
    if (conf.RDBType == 1)
        return "1|" + conf.MySQLHost + "|" + std::to_string(conf.MySQLPort) + "|" + conf.MySQLDBName + "|" +
               conf.ServerInstance;
    return "2|" + conf.SQLiteDBFile + "|" + conf.ServerInstance;
}
} // namespace

CSDBAct::CSDBAct(const CSDBConf& conf) : Conf(conf) {}

CSDBAct::CSDBAct() : Conf(CSDBConf::FromConfig()) {}

CSDBAct::~CSDBAct()
{
    Uninit();
}

int CSDBAct::Open()
{
    std::lock_guard<std::mutex> lock(Mutex);
    CRDBConf conf;
    conf.Type = Conf.RDBType;
    if (conf.Type == RDB_TYPE_MYSQL)
    {
        conf.Mysql.Port = Conf.MySQLPort;
        conf.Mysql.Host = Conf.MySQLHost;
        conf.Mysql.User = Conf.MySQLUser;
        conf.Mysql.Password = Conf.MySQLPswd;
        conf.Mysql.DBName = Conf.MySQLDBName;
        conf.Mysql.ClientFlags = 0;
        conf.Mysql.Charset = "utf8mb4";
    }
    else if (conf.Type == RDB_TYPE_SQLITE)
    {
        // Every module opens its own connection: a private database (empty
        // name or ":memory:") would give each its own store, and what one
        // module saves would be lost to the others.
        if (Conf.SQLiteDBFile.empty() || Conf.SQLiteDBFile == ":memory:")
        {
            SDBLogError("Open DB Engine: SQLiteDBFile must name a database file");
            return -1;
        }
        conf.SQLite.File = Conf.SQLiteDBFile;
    }
    else
    {
        return -1;
    }
    std::shared_ptr<CRDBEngine> engine = std::make_shared<CRDBEngine>(conf);
    Engine = engine;
    if (engine->Open() != 0)
    {
        SDBLogError("Open DB Engine: " + engine->GetError());
        return -1;
    }
    return 0;
}

int CSDBAct::CreateTable(const std::string& body, const std::string& label)
{
    std::lock_guard<std::mutex> lock(Mutex);
    if (!Engine)
    {
        SDBLogError(label);
        return -1;
    }
    int ret = Engine->Execute(body + Engine->TableOptions() + ";");
    if (ret != 0)
        SDBLogError(label + Engine->GetError());
    return ret;
}

int CSDBAct::DropTableLogged(const std::string& table, const std::string& label)
{
    std::lock_guard<std::mutex> lock(Mutex);
    if (!Engine || !Engine->GetConn())
    {
        SDBLogError(label);
        return -1;
    }
    int ret = Engine->GetConn()->DropTable(table);
    if (ret != 0)
        SDBLogError(label + Engine->GetError());
    return ret;
}

int CSDBAct::CreateGlobalInfo() { return CreateTable(kGlobalInfo, "Create Table Global Info: "); }
int CSDBAct::CreateUserAction() { return CreateTable(kUserAction, "Create Table User Action: "); }
int CSDBAct::CreateLoginStatus() { return CreateTable(kLoginStatus, "Create Table User Login Status: "); }
int CSDBAct::CreateGroupJoinStatus()
{
    return CreateTable(kGroupJoinStatus, "Create Table User Group Joini Status: ");
}
int CSDBAct::CreateMsgGroup() { return CreateTable(MsgTableText("msg_group"), "Create Table Msg Group: "); }
int CSDBAct::CreateMsgUser() { return CreateTable(MsgTableText("msg_user"), "Create Table Msg User: "); }
int CSDBAct::CreateMsgBCast() { return CreateTable(MsgTableText("msg_bcast"), "Create Table Msg BCast: "); }
int CSDBAct::CreateMsgGroupDel()
{
    return CreateTable(MarkTableText("msg_group_del"), "Create Table Msg Group Del: ");
}
int CSDBAct::CreateMsgUserDel() { return CreateTable(MarkTableText("msg_user_del"), "Create Table Msg User Del: "); }
int CSDBAct::CreateMsgBCastDel()
{
    return CreateTable(MarkTableText("msg_bcast_del"), "Create Table Msg BCast Del: ");
}

int CSDBAct::CreateStreamPublish()
{
    std::string body;
    {
        std::lock_guard<std::mutex> lock(Mutex);
        if (!Engine || !Engine->GetConn())
        {
            SDBLogError("Create Table Group Stream: ");
            return -1;
        }
        const CRDBase& conn = *Engine->GetConn();
        body = "create table if not exists stream_publish(stream_index " + conn.AutoIncType() +
               ", room_id VARCHAR(255) NOT NULL DEFAULT '', user_id VARCHAR(255) NOT NULL DEFAULT '', tag "
               "VARCHAR(1024) NOT NULL DEFAULT '', stream_id INT NOT NULL DEFAULT 0, stream_pt INT NOT NULL "
               "DEFAULT 0, stream_type INT NOT NULL DEFAULT 0, stream_codec VARCHAR(32) NOT NULL DEFAULT '', "
               "publish_lan VARCHAR(128) NOT NULL DEFAULT '', publish_wan VARCHAR(128) NOT NULL DEFAULT '', "
               "publish_port INT NOT NULL DEFAULT 0, start_time BIGINT NOT NULL DEFAULT 0" +
               conn.PrimaryKeyClause("stream_index") + ")";
    }
    return CreateTable(body, "Create Table Group Stream: ");
}

int CSDBAct::DropUserAction() { return DropTableLogged("user_action", "Drop Table User Action: "); }
int CSDBAct::DropLoginStatus() { return DropTableLogged("ulogin_status", "Drop Table User Login Status: "); }
int CSDBAct::DropGroupJoinStatus()
{
    return DropTableLogged("ugjoin_status", "Drop Table User Group Joini Status: ");
}

int CSDBAct::MakeGroupJoinIndex()
{
    std::lock_guard<std::mutex> lock(Mutex);
    if (!Engine)
        return -1;
    const int ret =
        Engine->Execute("create index if not exists ugjoin_status_group on ugjoin_status(group_id, user_id);");
    if (ret != 0)
        SDBLogError("Create Index User Group Join Status: " + Engine->GetError());
    return ret;
}

int CSDBAct::EnsureStatusTable(const std::string& table, const std::string& body, const std::string& createLabel,
                               const std::string& dropLabel)
{
    int ret = CreateTable(body, createLabel);
    if (ret != 0)
        return ret;
    // A table left by a layout without the server_id column is re-created;
    // status rows are rebuilt by the logins that follow anyway.
    bool current = false;
    {
        std::lock_guard<std::mutex> lock(Mutex);
        current = Engine && Engine->Execute("select server_id from " + table + " where 1 = 0;") == 0;
    }
    if (current)
        return 0;
    if (DropTableLogged(table, dropLabel) != 0)
        return -1;
    return CreateTable(body, createLabel);
}

int CSDBAct::ClearOwnStatusRows()
{
    const std::string key = DatabaseKey(Conf);
    std::lock_guard<std::mutex> cleared(g_clearedMutex);
    if (g_cleared.count(key) != 0)
        return 0;
    std::lock_guard<std::mutex> lock(Mutex);
    if (!Engine)
        return -1;
    std::string server = Engine->Escape(Conf.ServerInstance);
    for (const char* table : {"user_action", "ulogin_status", "ugjoin_status"})
    {
        if (Engine->Execute(std::string("delete from ") + table + " where server_id = '" + server + "';") != 0)
        {
            SDBLogError(std::string("Clear Table ") + table + ": " + Engine->GetError());
            return -1;
        }
    }
    g_cleared.insert(key);
    return 0;
}

int CSDBAct::Init()
{
    if (Open() != 0)
    {
        SDBLogError("Init DB Engine Failed!");
        return -1;
    }
    struct Step
    {
        int (CSDBAct::*create)();
        const char* failure;
    };
    if (CreateGlobalInfo() != 0)
    {
        SDBLogError("Create Table Global Info Failed!");
        return -1;
    }
    if (EnsureStatusTable("user_action", kUserAction, "Create Table User Action: ", "Drop Table User Action: ") != 0)
    {
        SDBLogError("Create Table User Action Failed!");
        return -1;
    }
    if (EnsureStatusTable("ulogin_status", kLoginStatus, "Create Table User Login Status: ",
                          "Drop Table User Login Status: ") != 0 ||
        EnsureStatusTable("ugjoin_status", kGroupJoinStatus, "Create Table User Group Joini Status: ",
                          "Drop Table User Group Joini Status: ") != 0)
    {
        SDBLogError("Create Table User Status Failed!");
        return -1;
    }
    // Counting, listing and searching a group's members read its rows
    // through this index; without it each of them scans every membership.
    // A database that cannot make it still works, only slower.
    MakeGroupJoinIndex();
    if (ClearOwnStatusRows() != 0)
    {
        SDBLogError("Clear Table User Status Failed!");
        return -1;
    }
    const Step steps[] = {
        {&CSDBAct::CreateMsgGroup, "Create Table Msg Group Failed!"},
        {&CSDBAct::CreateMsgUser, "Create Table Msg User Failed!"},
        {&CSDBAct::CreateMsgBCast, "Create Table Msg BCast Failed!"},
        {&CSDBAct::CreateMsgGroupDel, "Create Table Msg Group Del Failed!"},
        {&CSDBAct::CreateMsgUserDel, "Create Table Msg User Del Failed!"},
        {&CSDBAct::CreateMsgBCastDel, "Create Table Msg BCast Del Failed!"},
        {&CSDBAct::CreateStreamPublish, "Create Table Group Stream Failed!"},
    };
    for (const Step& step : steps)
    {
        if ((this->*step.create)() != 0)
        {
            SDBLogError(step.failure);
            return -1;
        }
    }
    return 0;
}

int CSDBAct::RelaxCommitSync()
{
    std::lock_guard<std::mutex> lock(Mutex);
    if (!Engine || !Engine->GetConn())
        return -1;
    if (Engine->GetConn()->GetType() != RDB_TYPE_SQLITE)
        return 0;
    return Engine->Execute("PRAGMA synchronous=NORMAL;");
}

void CSDBAct::Uninit()
{
    std::lock_guard<std::mutex> lock(Mutex);
    if (!Engine)
        return;
    if (Engine->GetConn())
        Engine->GetConn()->Close();
    Engine.reset();
}

int CSDBAct::FailDb(CNetResult& res)
{
    res.Code = SDB_CODE_DB_ERROR;
    res.Text = Engine ? Engine->GetError() : std::string();
    return -1;
}

bool CSDBAct::Quote(const std::string& text, std::string& out, CNetResult& res)
{
    if (text.find('\0') != std::string::npos)
    {
        res.Code = SDB_CODE_BAD_VALUE;
        res.Text = "Text Value Holds A NUL Byte";
        return false;
    }
    out = Engine ? Engine->Escape(text) : std::string();
    return true;
}

const char* CSDBAct::MsgTable(EKind kind)
{
    switch (kind)
    {
    case KindUser: return "msg_user";
    case KindGroup: return "msg_group";
    default: return "msg_bcast";
    }
}

const char* CSDBAct::MarkTable(EKind kind)
{
    switch (kind)
    {
    case KindUser: return "msg_user_del";
    case KindGroup: return "msg_group_del";
    default: return "msg_bcast_del";
    }
}
