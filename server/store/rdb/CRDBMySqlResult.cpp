#include "rdb/CRDBMySqlResult.h"

#include <mysql.h>

#include <cstring>

void CRDBMySqlResult::Fill(MYSQL_RES* res)
{
    Clear();
    if (res == nullptr)
        return;
    RowCnt = mysql_num_rows(res);
    ColumnCnt = mysql_num_fields(res);
    MYSQL_FIELD* field = nullptr;
    while ((field = mysql_fetch_field(res)) != nullptr)
        Names.emplace_back(field->name != nullptr ? std::string(field->name, field->name_length) : std::string());
    Rows.reserve(RowCnt);
    MYSQL_ROW row;
    while ((row = mysql_fetch_row(res)) != nullptr)
    {
        unsigned long* lengths = mysql_fetch_lengths(res);
        std::vector<std::string> cells;
        cells.reserve(ColumnCnt);
        for (uint32_t i = 0; i < ColumnCnt; ++i)
        {
            if (row[i] == nullptr)
                cells.emplace_back();
            else
                cells.emplace_back(row[i], lengths != nullptr ? lengths[i] : strlen(row[i]));
        }
        Rows.push_back(std::move(cells));
    }
    RowCnt = Rows.size();
}
