#pragma once
// Owner of one database connection: creates the connection class that its
// options name, gives it the dialect texts of its kind and opens it. Every
// operation fails softly (-1 or an empty text) when there is no connection.

#include "rdb/CRDBConf.h"

#include <memory>
#include <string>

class CRDBase;

class CRDBEngine
{
public:
    explicit CRDBEngine(const CRDBConf& conf) : Conf(conf) {}
    ~CRDBEngine();

    CRDBEngine(const CRDBEngine&) = delete;
    CRDBEngine& operator=(const CRDBEngine&) = delete;

    int Open();
    std::string GetError() const;
    std::string Escape(const std::string& text);
    int Execute(const std::string& sql);
    int Commit();
    int Rollback();
    int End();
    std::string TableOptions() const;
    std::string UpsertClause(const std::string& keys) const;

    // The connection itself, null when none exists.
    const std::shared_ptr<CRDBase>& GetConn() const { return Conn; }
    const CRDBConf& GetConf() const { return Conf; }

private:
    CRDBConf Conf;
    std::shared_ptr<CRDBase> Conn;
};
