#pragma once
// The abstract database connection: statements, transactions, escaping and
// the dialect texts with which the SQL builders adapt to the database kind.

#include <cstdint>
#include <string>

class CRDBResult;

class CRDBase
{
public:
    explicit CRDBase(uint32_t type) : Type(type) {}
    virtual ~CRDBase();

    virtual int Open();
    virtual int Close();
    virtual uint32_t GetType() const { return Type; }
    virtual void ClearError();
    virtual std::string GetError(int* code = nullptr) const;
    // Returns the escaped copy of text for use between single quotes.
    virtual std::string Escape(const std::string& text);
    // Runs a statement and drops any result set.
    virtual int Execute(const std::string& sql);
    // Runs a statement; a result set is handed back through result, which
    // the caller passes as null and deletes afterwards.
    virtual int Query(const std::string& sql, CRDBResult*& result);
    virtual uint64_t AffectedRows() const { return Affected; }
    virtual int Begin();
    virtual int Commit();
    virtual int Rollback();
    virtual int End();
    virtual int DropTable(const std::string& table);
    virtual int TruncateTable(const std::string& table);
    virtual int DeleteAll(const std::string& table);
    virtual int LastIdQuery(const std::string& table, uint64_t& id);
    virtual void GetLastId(const CRDBResult* result, uint64_t& id) const;
    virtual std::string TableOptions() const { return TableOpts; }
    virtual std::string AutoIncType() const { return AutoInc; }
    virtual std::string InlinePrimaryKey() const { return InlinePk; }
    virtual std::string PrimaryKeyClause(const std::string& keys) const;
    virtual std::string UpsertClause(const std::string& keys) const;
    virtual std::string LastIdFunction() const { return LastIdFunc; }

    // A transaction that is going to write: on SQLite it takes the write
    // lock at once, so a read inside it cannot be overtaken by another writer.
    virtual int BeginWrite() { return Begin(); }
    // Text put behind a select whose rows the transaction is going to
    // replace, so that concurrent writers wait (" FOR UPDATE" on MySQL).
    virtual std::string LockingRead() const { return LockRead; }
    bool InTransaction() const { return InTrans; }

    // Set once by the engine that creates the connection.
    void SetDialect(const std::string& tableOptions, const std::string& autoIncType,
                    const std::string& inlinePrimaryKey, const std::string& primaryKeyClause,
                    const std::string& upsertClause, const std::string& lastIdFunction,
                    const std::string& lockingRead);

protected:
    void SetError(int code, const std::string& text);
    static std::string FormatKeys(const std::string& format, const std::string& keys);

    int ErrorCode = 0;
    std::string ErrorText;
    uint32_t Type;
    uint64_t Affected = 0;
    std::string TableOpts;
    std::string AutoInc;
    std::string InlinePk;
    std::string PkClause;
    std::string Upsert;
    std::string LastIdFunc;
    std::string LockRead;
    bool InTrans = false;
};
