#pragma once
// A MySQL / MariaDB connection through the client library.

#include "rdb/CRDBConf.h"
#include "rdb/CRDBase.h"

typedef struct st_mysql MYSQL;

class CRDBMysql : public CRDBase
{
public:
    explicit CRDBMysql(const CRDBMysqlConf& conf) : CRDBase(RDB_TYPE_MYSQL), Conf(conf) {}
    ~CRDBMysql() override;

    int Open() override;
    int Close() override;
    std::string Escape(const std::string& text) override;
    int Query(const std::string& sql, CRDBResult*& result) override;
    // MySQL's upsert names no key.
    std::string UpsertClause(const std::string& keys) const override;

private:
    void TakeError();
    int SendQuery(const std::string& sql);

    MYSQL* Handle = nullptr;
    CRDBMysqlConf Conf;
};
