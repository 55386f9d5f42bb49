// What the queries share: running one select on the connection (with the
// mutex taken), the time window, the limit and the name pattern.

#include "act/CSDBAct.h"

#include "act/SDBCodes.h"
#include "rdb/CRDBEngine.h"
#include "rdb/CRDBResult.h"
#include "rdb/CRDBase.h"

int CSDBAct::RunSelect(const std::string& sql, std::unique_ptr<CRDBResult>& rows, CNetResult& res)
{
    rows.reset();
    if (!Engine || !Engine->GetConn())
        return FailDb(res);
    CRDBResult* raw = nullptr;
    int ret = Engine->GetConn()->Query(sql, raw);
    rows.reset(raw);
    if (ret < 0)
    {
        rows.reset();
        return FailDb(res);
    }
    return 0;
}

int CSDBAct::SelectRows(const SelectBuilder& build, const RowsReader& read, CNetResult& res)
{
    std::unique_ptr<CRDBResult> rows;
    {
        std::lock_guard<std::mutex> lock(Mutex);
        std::string sql;
        if (!build(sql) || RunSelect(sql, rows, res) != 0)
            return -1;
    }
    read(rows.get());
    return 0;
}

std::string CSDBAct::TimeWindowText(const std::string& column, uint64_t begin, uint64_t end)
{
    std::string text = " and " + column + " >= " + std::to_string(begin);
    if (end > begin)
        text += " and " + column + " < " + std::to_string(end);
    return text;
}

std::string CSDBAct::LimitText(uint32_t count)
{
    return count == 0 ? std::string() : " limit " + std::to_string(count);
}

bool CSDBAct::ContainsPattern(const std::string& column, const std::string& key, std::string& cond, CNetResult& res)
{
    // '|' is the pattern's escape character: MySQL would otherwise read a
    // backslash of the key as one and SQLite would not. Percent and
    // underscore stay the wildcards they are.
    std::string pattern = "%";
    for (char c : key)
    {
        if (c == '|')
            pattern += '|';
        pattern += c;
    }
    pattern += '%';
    std::string quoted;
    if (!Quote(pattern, quoted, res))
        return false;
    cond = column + " like '" + quoted + "' escape '|'";
    return true;
}
