#pragma once
// Codes the store writes into a caller's result record when an operation fails.

#include <cstdint>

enum : int32_t
{
    // A message kind, save type, delete way or selector without an operation.
    SDB_CODE_UNKNOWN = 3,
    // No database connection, or a statement failed (text: the database's).
    SDB_CODE_DB_ERROR = 21,
    // A text value holds a NUL byte; it cannot be stored as it is.
    SDB_CODE_BAD_VALUE = 22,
    // The message id is stored already for another sender.
    SDB_CODE_NOT_OWNER = 23,
    // A message deletion or retrieval names another operator than the user
    // logged in on the connection that asked.
    SDB_CODE_NOT_OPERATOR = 24,
    // A group query's operator has no join row for that group.
    SDB_CODE_NOT_MEMBER = 25,
};
