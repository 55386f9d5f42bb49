#include "rdb/CRDBSQLiteResult.h"

void CRDBSQLiteResult::AppendRow(int count, char** values, char** names)
{
    if (count < 0)
        count = 0;
    ++RowCnt;
    ColumnCnt = static_cast<uint32_t>(count);
    if (RowCnt == 1)
    {
        for (int i = 0; i < count; ++i)
            Names.emplace_back(names != nullptr && names[i] != nullptr ? names[i] : "");
    }
    std::vector<std::string> cells;
    cells.reserve(count);
    for (int i = 0; i < count; ++i)
        cells.emplace_back(values != nullptr && values[i] != nullptr ? values[i] : "");
    Rows.push_back(std::move(cells));
}
