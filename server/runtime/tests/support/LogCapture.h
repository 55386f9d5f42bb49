#pragma once
// Runs the process-wide logger into a temporary folder for one test and
// reads back what it wrote. Tag switches are given as the LOGCONFIG child
// elements, e.g. "<DLTAG_SYSTEM DLLV_INFO=\"1\"/>".
#include <json/json.h>
#include <string>
#include <vector>

#include "support/TempDir.h"

class LogCapture {
public:
    explicit LogCapture(const std::string& tagElements, bool async = true, bool baseKeys = false);
    ~LogCapture();   // stops the logger

    int StartResult() const { return m_start; }
    const std::string& LogDir() const { return m_logDir; }
    const TempDir& Dir() const { return m_dir; }

    // Every line of every file in the log folder, line ends removed.
    std::vector<std::string> RawLines() const;
    // The same lines parsed; a line that does not parse becomes a null value.
    std::vector<Json::Value> Lines() const;
    // Lines whose ELog is text.
    std::vector<Json::Value> WithText(const std::string& text) const;
    // Waits (up to timeoutMs) until at least n lines carry text; returns them.
    std::vector<Json::Value> WaitText(const std::string& text, size_t n, int timeoutMs = 3000) const;

private:
    TempDir m_dir;
    std::string m_logDir;
    int m_start = -1;
};

// The member names of a JSON object, in the object's (sorted) order.
std::vector<std::string> KeysOf(const Json::Value& v);
