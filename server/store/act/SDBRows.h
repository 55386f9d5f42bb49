#pragma once
// Reading result rows into records: the cells of one row by column name,
// every row of a result into a list, the numbers the cells hold, and the
// user columns the status tables share.

#include "rdb/CRDBResult.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

// Calls cell(name, value) for every non-empty cell of the row, in column
// order (so a later column of the same name wins).
template <class CellFn>
void ForEachCell(const CRDBResult* rows, uint64_t row, CellFn cell)
{
    if (rows == nullptr)
        return;
    const uint32_t columns = rows->ColumnCount();
    for (uint32_t col = 0; col < columns; ++col)
    {
        std::string name;
        std::string value;
        rows->ColumnName(col, name);
        rows->Value(row, col, value);
        if (!value.empty())
            cell(name, value);
    }
}

// Appends one new record per row, each filled by readRow(rows, row, info).
template <class List, class ReadRowFn>
void ReadRowsInto(const CRDBResult* rows, List& list, ReadRowFn readRow)
{
    if (rows == nullptr)
        return;
    using Info = typename List::value_type::element_type;
    const uint64_t count = rows->RowCount();
    for (uint64_t row = 0; row < count; ++row)
    {
        auto info = std::make_shared<Info>();
        readRow(rows, row, info);
        list.push_back(info);
    }
}

inline uint32_t CellU32(const std::string& cell)
{
    return static_cast<uint32_t>(std::atoi(cell.c_str()));
}

inline uint64_t CellU64(const std::string& cell)
{
    return static_cast<uint64_t>(std::atoll(cell.c_str()));
}

// The columns a login row and a group-join row share, into a login-user or
// group-user record; false for any other column.
template <class UserInfo>
bool ReadUserCell(const std::string& name, const std::string& cell, UserInfo& info)
{
    if (name == "user_id")
        info.UserId = cell;
    else if (name == "login_id")
        info.LoginId = cell;
    else if (name == "user_name")
        info.UserName = cell;
    else if (name == "user_info")
        info.UExtInfo = cell;
    else if (name == "device_id")
        info.DeviceId = cell;
    else if (name == "device_type")
        info.DeviceType = CellU32(cell);
    else
        return false;
    return true;
}
