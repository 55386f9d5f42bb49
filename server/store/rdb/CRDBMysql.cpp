#include "rdb/CRDBMysql.h"

#include "rdb/CRDBMySqlResult.h"

#include <errmsg.h>
#include <mysql.h>
#include <mysqld_error.h>

#include <vector>

namespace
{
// Every session runs in strict mode, so a value that does not fit its column
// (too long, or not valid in the column's character set) fails its statement
// instead of being cut short with a warning. It is an init command, so the
// client library's reconnection applies it again.
const char* const kSessionInit =
    "SET SESSION sql_mode = TRIM(BOTH ',' FROM CONCAT(@@sql_mode, ',STRICT_ALL_TABLES'))";

bool IsConnectionLost(unsigned int code)
{
    return code == CR_SERVER_GONE_ERROR || code == CR_SERVER_LOST || code == ER_CONNECTION_KILLED;
}

const char* TextOrNull(const std::string& text)
{
    return text.empty() ? nullptr : text.c_str();
}
} // namespace

CRDBMysql::~CRDBMysql()
{
    if (Handle != nullptr)
    {
        mysql_close(Handle);
        Handle = nullptr;
    }
}

void CRDBMysql::TakeError()
{
    SetError(static_cast<int>(mysql_errno(Handle)), mysql_error(Handle));
}

int CRDBMysql::Open()
{
    ClearError();
    if (Handle != nullptr)
    {
        mysql_close(Handle);
        Handle = nullptr;
    }
    Handle = mysql_init(nullptr);
    if (Handle == nullptr)
    {
        SetError(-1, "Init MySql handle failed!");
        return -1;
    }
    my_bool reconnect = 1;
    mysql_options(Handle, MYSQL_OPT_RECONNECT, &reconnect);
    mysql_options(Handle, MYSQL_INIT_COMMAND, kSessionInit);
    if (!Conf.Charset.empty())
        mysql_options(Handle, MYSQL_SET_CHARSET_NAME, Conf.Charset.c_str());
    InTrans = false;
    if (mysql_real_connect(Handle, TextOrNull(Conf.Host), Conf.User.c_str(), Conf.Password.c_str(),
                           TextOrNull(Conf.DBName), Conf.Port, TextOrNull(Conf.UnixSocket),
                           Conf.ClientFlags) == nullptr)
    {
        TakeError();
        return -1;
    }
    if (!Conf.Charset.empty() && mysql_set_character_set(Handle, Conf.Charset.c_str()) != 0)
    {
        TakeError();
        return -1;
    }
    return 0;
}

int CRDBMysql::Close()
{
    ClearError();
    if (Handle != nullptr)
    {
        mysql_close(Handle);
        Handle = nullptr;
    }
    InTrans = false;
    return 0;
}

std::string CRDBMysql::Escape(const std::string& text)
{
    ClearError();
    std::vector<char> buf(text.size() * 2 + 1);
    unsigned long len = 0;
    if (Handle != nullptr)
        len = mysql_real_escape_string(Handle, buf.data(), text.data(), text.size());
    else
        len = mysql_escape_string(buf.data(), text.data(), text.size());
    if (len == static_cast<unsigned long>(-1))
        return std::string();
    return std::string(buf.data(), len);
}

int CRDBMysql::SendQuery(const std::string& sql)
{
    return mysql_real_query(Handle, sql.data(), sql.size());
}

int CRDBMysql::Query(const std::string& sql, CRDBResult*& result)
{
    ClearError();
    if (Handle == nullptr)
    {
        SetError(-1, "the MySql handle is null!");
        return -1;
    }
    if (SendQuery(sql) != 0)
    {
        // Only a lost connection is worth a second attempt, and only outside a
        // transaction: a reconnected session has lost the open transaction,
        // so resending would run the statement without it.
        unsigned int code = mysql_errno(Handle);
        if (!IsConnectionLost(code) || InTrans)
        {
            TakeError();
            if (IsConnectionLost(code))
                mysql_ping(Handle); // reconnect for the statements that follow
            return -1;
        }
        if (mysql_ping(Handle) != 0)
        {
            TakeError();
            return -1;
        }
        if (SendQuery(sql) != 0)
        {
            TakeError();
            return -1;
        }
    }
    MYSQL_RES* res = mysql_store_result(Handle);
    if (res != nullptr)
    {
        CRDBMySqlResult* set = new CRDBMySqlResult();
        set->Fill(res);
        mysql_free_result(res);
        delete result;
        result = set;
        return 0;
    }
    if (mysql_errno(Handle) != 0)
    {
        TakeError();
        return -1;
    }
    if (mysql_field_count(Handle) == 0)
        Affected = mysql_affected_rows(Handle);
    return 0;
}

std::string CRDBMysql::UpsertClause(const std::string& /*keys*/) const
{
    return Upsert;
}
