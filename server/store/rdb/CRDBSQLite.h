#pragma once
// A SQLite 3 connection.

#include "rdb/CRDBConf.h"
#include "rdb/CRDBase.h"

typedef struct sqlite3 sqlite3;

class CRDBSQLite : public CRDBase
{
public:
    explicit CRDBSQLite(const CRDBSQLiteConf& conf) : CRDBase(RDB_TYPE_SQLITE), Conf(conf) {}
    ~CRDBSQLite() override;

    int Open() override;
    int Close() override;
    // SQLite reads no backslash sequences: doubling the single quote is the
    // whole of its escaping, and every other byte is stored as it is.
    std::string Escape(const std::string& text) override;
    int Query(const std::string& sql, CRDBResult*& result) override;
    int TruncateTable(const std::string& table) override;
    // Takes the write lock at once ("BEGIN IMMEDIATE").
    int BeginWrite() override;

    // Open with the record's Flags and VfsName, and close through sqlite3_close_v2.
    virtual int OpenV2();
    virtual int CloseV2();

    // How long a statement waits for another connection's lock, and how
    // often it looks whether the lock is free meanwhile.
    static constexpr int kBusyTimeoutMs = 5000;
    static constexpr int kBusyPollUs = 100;

private:
    static int OnBusy(void* unused, int tries);
    int OpenWith(int flags, const char* vfs);
    void TakeError();

    sqlite3* Handle = nullptr;
    CRDBSQLiteConf Conf;
};
