#pragma once
// The store's few log lines (table creation at start) go to the server log.

#include <functional>
#include <string>

void SDBLogError(const std::string& text);
void SDBLogInfo(const std::string& text);

// Also hands every line to hook (null: none); for tests that read the lines.
void SetSDBLogHook(std::function<void(const std::string&)> hook);
