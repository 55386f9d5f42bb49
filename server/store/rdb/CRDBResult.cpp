#include "rdb/CRDBResult.h"

CRDBResult::~CRDBResult()
{
    CRDBResult::Clear();
}

void CRDBResult::Clear()
{
    Rows.clear();
    Names.clear();
    RowCnt = 0;
    ColumnCnt = 0;
}

int CRDBResult::ColumnName(uint32_t index, std::string& name) const
{
    if (index >= ColumnCnt || index >= Names.size())
        return -1;
    name = Names[index];
    return 0;
}

int CRDBResult::ColumnIndex(const std::string& name, uint32_t& index) const
{
    for (uint32_t i = 0; i < Names.size() && i < ColumnCnt; ++i)
    {
        if (Names[i] == name)
        {
            index = i;
            return 0;
        }
    }
    return -1;
}

int CRDBResult::Value(uint64_t row, uint32_t column, std::string& value) const
{
    if (row >= RowCnt || row >= Rows.size() || column >= ColumnCnt)
        return -1;
    const std::vector<std::string>& cells = Rows[row];
    if (column >= cells.size())
        return -1;
    value = cells[column];
    return 0;
}

int CRDBResult::Value(uint64_t row, const std::string& column, std::string& value) const
{
    uint32_t index = 0;
    if (ColumnIndex(column, index) != 0)
        return -1;
    return Value(row, index, value);
}
