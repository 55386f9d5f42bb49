#pragma once
// A result set held entirely in memory, every value as text.

#include <cstdint>
#include <string>
#include <vector>

class CRDBResult
{
public:
    explicit CRDBResult(uint32_t type) : Type(type) {}
    virtual ~CRDBResult();

    virtual void Clear();
    virtual uint32_t GetType() const { return Type; }
    virtual uint32_t ColumnCount() const { return ColumnCnt; }
    virtual uint64_t RowCount() const { return RowCnt; }
    virtual int ColumnName(uint32_t index, std::string& name) const;
    virtual int ColumnIndex(const std::string& name, uint32_t& index) const;
    virtual int Value(uint64_t row, uint32_t column, std::string& value) const;
    virtual int Value(uint64_t row, const std::string& column, std::string& value) const;

protected:
    uint32_t Type;
    uint64_t RowCnt = 0;
    uint32_t ColumnCnt = 0;
    std::vector<std::string> Names;
    std::vector<std::vector<std::string>> Rows;
};
