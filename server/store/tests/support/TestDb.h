#pragma once
// A fresh, empty database of either kind for one test case.

#include "act/CSDBConf.h"
#include "rdb/CRDBConf.h"

#include <string>
#include <vector>

enum class TestDbKind
{
    MariaDB,
    SQLite,
};

const char* TestDbKindName(TestDbKind kind);

class TestDb
{
public:
    TestDb() = default;
    ~TestDb();
    TestDb(const TestDb&) = delete;
    TestDb& operator=(const TestDb&) = delete;

    // Prepares the database; false with Error() set when it cannot.
    bool Create(TestDbKind kind);
    const std::string& Error() const { return Err; }

    TestDbKind Kind() const { return DbKind; }
    // Options for a connection engine on this database.
    CRDBConf Conf() const;
    // For MariaDB: the database name; for SQLite: the file path.
    const std::string& Name() const { return DbName; }
    // Runs one statement on a connection of its own and returns the first
    // cell of the first row (empty when there is none); 0 on success.
    int QueryValue(const std::string& sql, std::string& value) const;
    int Exec(const std::string& sql) const;
    // Every row of a query, each cell as text.
    int Rows(const std::string& sql, std::vector<std::vector<std::string>>& rows) const;
    // Store settings naming this database.
    CSDBConf SDBConf(const std::string& serverInstance = "test-server") const;

private:
    TestDbKind DbKind = TestDbKind::SQLite;
    std::string DbName;
    std::string TempDir;
    std::string Err;
};
