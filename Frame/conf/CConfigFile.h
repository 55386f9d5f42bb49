#pragma once
// Signalling's XML settings file as the server reads it: the first
// top-level XMLCONFIG element holds one element per key, and a key's value
// is the leading text of its first element, with tabs, blanks and line
// ends trimmed from both sides (runs of white space inside it read as one
// blank). A key whose element is missing, or begins with anything but text
// (a comment, an element), has no value. The file may hold other top-level
// elements (LOGCONFIG) before or after.
#include <memory>
#include <string>

class TiXmlDocument;

class CConfigFile {
public:
    CConfigFile();
    ~CConfigFile();
    CConfigFile(const CConfigFile&) = delete;
    CConfigFile& operator=(const CConfigFile&) = delete;

    // False when the file cannot be read, is not well-formed XML or holds
    // no element at all; a file without XMLCONFIG loads, with no values.
    bool Load(const std::string& path);

    // The value of key; false (out untouched) when it has none.
    bool Value(const char* key, std::string& out) const;

    // s without the tabs, blanks and line ends at its two sides, as the
    // file's values are read.
    static std::string Trimmed(const std::string& s);

private:
    std::unique_ptr<TiXmlDocument> m_doc;
};
