#include "rdb/CRDBSQLite.h"

#include "rdb/CRDBSQLiteResult.h"

#include <sqlite3.h>

#include <chrono>
#include <mutex>
#include <cstdint>
#include <thread>

namespace
{
int OnRow(void* holder, int count, char** values, char** names)
{
    CRDBResult*& result = *static_cast<CRDBResult**>(holder);
    if (result == nullptr)
        result = new CRDBSQLiteResult();
    CRDBSQLiteResult* set = dynamic_cast<CRDBSQLiteResult*>(result);
    if (set != nullptr)
        set->AppendRow(count, values, names);
    return 0;
}
} // namespace

int CRDBSQLite::OnBusy(void*, int tries)
{
    // Another connection's write is short: look again soon, rather than
    // after the growing sleeps of SQLite's own timed handler, which left a
    // worker idle for up to 100 ms behind a write of well under one.
    if (static_cast<int64_t>(tries) * kBusyPollUs >= static_cast<int64_t>(kBusyTimeoutMs) * 1000)
        return 0;
    std::this_thread::sleep_for(std::chrono::microseconds(kBusyPollUs));
    return 1;
}

CRDBSQLite::~CRDBSQLite()
{
    if (Handle != nullptr)
    {
        sqlite3_close_v2(Handle);
        Handle = nullptr;
    }
}

void CRDBSQLite::TakeError()
{
    if (Handle == nullptr)
    {
        SetError(SQLITE_NOMEM, "out of memory");
        return;
    }
    SetError(sqlite3_errcode(Handle), sqlite3_errmsg(Handle));
}

int CRDBSQLite::OpenWith(int flags, const char* vfs)
{
    ClearError();
    if (Handle != nullptr)
    {
        sqlite3_close_v2(Handle);
        Handle = nullptr;
    }
    InTrans = false;
    // SQLite's allocation statistics take one process-wide mutex on every
    // allocation; the server's many connections, one per thread, would
    // queue on it (a count over a large group allocates for every row).
    // Only possible before the library is first initialised.
    static std::once_flag noMemStatus;
    std::call_once(noMemStatus, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
    sqlite3_initialize();
    int rc = sqlite3_open_v2(Conf.File.c_str(), &Handle, flags, vfs);
    if (rc != SQLITE_OK || Handle == nullptr)
    {
        TakeError();
        return -1;
    }
    // Several connections of the server share the file: wait for a lock
    // instead of failing at once, and let readers go on beside a writer.
    sqlite3_busy_handler(Handle, &CRDBSQLite::OnBusy, nullptr);
    sqlite3_exec(Handle, "PRAGMA journal_mode=WAL;", nullptr, nullptr, nullptr);
    return 0;
}

int CRDBSQLite::Open()
{
    return OpenWith(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
}

int CRDBSQLite::OpenV2()
{
    return OpenWith(static_cast<int>(Conf.Flags), Conf.VfsName.empty() ? nullptr : Conf.VfsName.c_str());
}

int CRDBSQLite::Close()
{
    ClearError();
    if (Handle != nullptr)
    {
        sqlite3_close(Handle);
        Handle = nullptr;
    }
    InTrans = false;
    return 0;
}

int CRDBSQLite::CloseV2()
{
    ClearError();
    if (Handle != nullptr)
    {
        sqlite3_close_v2(Handle);
        Handle = nullptr;
    }
    InTrans = false;
    return 0;
}

std::string CRDBSQLite::Escape(const std::string& text)
{
    ClearError();
    std::string out;
    out.reserve(text.size() + 8);
    for (char c : text)
    {
        if (c == '\'')
            out += "''";
        else
            out += c;
    }
    return out;
}

int CRDBSQLite::Query(const std::string& sql, CRDBResult*& result)
{
    ClearError();
    if (Handle == nullptr)
    {
        SetError(-1, "the SQLite handle is null!");
        return -1;
    }
    // sqlite3_exec reads a C string: a NUL would cut the statement short and
    // run only what stands before it.
    if (sql.find('\0') != std::string::npos)
    {
        SetError(-1, "the statement holds a NUL byte!");
        return -1;
    }
    char* message = nullptr;
    int rc = sqlite3_exec(Handle, sql.c_str(), OnRow, &result, &message);
    if (rc != SQLITE_OK)
    {
        TakeError();
        if (message != nullptr && ErrorText.empty())
            ErrorText = message;
        sqlite3_free(message);
        return -1;
    }
    sqlite3_free(message);
    Affected = static_cast<uint64_t>(sqlite3_changes(Handle));
    return 0;
}

int CRDBSQLite::TruncateTable(const std::string& table)
{
    return DeleteAll(table);
}

int CRDBSQLite::BeginWrite()
{
    int ret = Execute("BEGIN IMMEDIATE;");
    if (ret == 0)
        InTrans = true;
    return ret;
}
