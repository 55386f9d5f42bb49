#include "rdb/CRDBase.h"

#include "rdb/CRDBResult.h"

#include <cstdlib>
#include <memory>

CRDBase::~CRDBase() = default;

int CRDBase::Open()
{
    ClearError();
    return 0;
}

int CRDBase::Close()
{
    ClearError();
    return 0;
}

void CRDBase::ClearError()
{
    ErrorCode = 0;
    ErrorText.clear();
}

void CRDBase::SetError(int code, const std::string& text)
{
    ErrorCode = code;
    ErrorText = text;
}

std::string CRDBase::GetError(int* code) const
{
    if (code != nullptr)
        *code = ErrorCode;
    return ErrorText;
}

std::string CRDBase::Escape(const std::string& text)
{
    std::string out;
    out.reserve(text.size() * 2);
    for (char c : text)
    {
        switch (c)
        {
        case '\0': out += "\\0"; break;
        case '\b': out += "\\010"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\x1a': out += "\\Z"; break;
        case '\\': out += "\\\\"; break;
        case '\'': out += "\\'"; break;
        case '"': out += "\\\""; break;
        default: out += c; break;
        }
    }
    return out;
}

int CRDBase::Execute(const std::string& sql)
{
    CRDBResult* result = nullptr;
    int ret = Query(sql, result);
    delete result;
    return ret;
}

int CRDBase::Query(const std::string& /*sql*/, CRDBResult*& /*result*/)
{
    ClearError();
    return 0;
}

int CRDBase::Begin()
{
    Execute("SET AUTOCOMMIT=0;");
    int ret = Execute("BEGIN;");
    if (ret == 0)
        InTrans = true;
    return ret;
}

int CRDBase::Commit()
{
    int ret = Execute("COMMIT;");
    if (ret == 0)
        InTrans = false;
    return ret;
}

int CRDBase::Rollback()
{
    int ret = Execute("ROLLBACK;");
    InTrans = false;
    return ret;
}

int CRDBase::End()
{
    Execute("SET AUTOCOMMIT=1;");
    InTrans = false;
    return 0;
}

int CRDBase::DropTable(const std::string& table)
{
    return Execute("DROP TABLE IF EXISTS " + table + ";");
}

int CRDBase::TruncateTable(const std::string& table)
{
    return Execute("TRUNCATE " + table + ";");
}

int CRDBase::DeleteAll(const std::string& table)
{
    return Execute("DELETE FROM " + table + ";");
}

int CRDBase::LastIdQuery(const std::string& table, uint64_t& id)
{
    id = 0;
    CRDBResult* raw = nullptr;
    int ret = Query("SELECT " + LastIdFunction() + " AS last_id FROM " + table + ";", raw);
    std::unique_ptr<CRDBResult> result(raw);
    if (ret != 0 || !result)
        return -1;
    GetLastId(result.get(), id);
    return 0;
}

void CRDBase::GetLastId(const CRDBResult* result, uint64_t& id) const
{
    id = 0;
    if (result == nullptr)
        return;
    for (uint64_t row = 0; row < result->RowCount(); ++row)
    {
        for (uint32_t col = 0; col < result->ColumnCount(); ++col)
        {
            std::string name;
            std::string value;
            if (result->ColumnName(col, name) != 0 || name != "last_id")
                continue;
            if (result->Value(row, col, value) == 0)
                id = static_cast<uint64_t>(std::strtoll(value.c_str(), nullptr, 10));
            break;
        }
        if (id != 0)
            break;
    }
}

std::string CRDBase::FormatKeys(const std::string& format, const std::string& keys)
{
    if (format.empty())
        return std::string();
    std::string out = format;
    std::string::size_type at = out.find("%s");
    if (at != std::string::npos)
        out.replace(at, 2, keys);
    if (out.size() > 1023)
        out.resize(1023);
    return out;
}

std::string CRDBase::PrimaryKeyClause(const std::string& keys) const
{
    return FormatKeys(PkClause, keys);
}

std::string CRDBase::UpsertClause(const std::string& keys) const
{
    return FormatKeys(Upsert, keys);
}

void CRDBase::SetDialect(const std::string& tableOptions, const std::string& autoIncType,
                         const std::string& inlinePrimaryKey, const std::string& primaryKeyClause,
                         const std::string& upsertClause, const std::string& lastIdFunction,
                         const std::string& lockingRead)
{
    TableOpts = tableOptions;
    AutoInc = autoIncType;
    InlinePk = inlinePrimaryKey;
    PkClause = primaryKeyClause;
    Upsert = upsertClause;
    LastIdFunc = lastIdFunction;
    LockRead = lockingRead;
}
