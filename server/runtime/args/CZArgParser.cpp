#include "args/CZArgParser.h"

#include <vector>

bool CZArgParser::AddOption(char shortName, const char* longName, int kind)
{
    m_options.push_back(Entry{longName ? longName : "", shortName, kind});
    return true;
}

bool CZArgParser::NextToken(std::string& rest, std::string& token)
{
    const size_t start = rest.find_first_not_of(' ');
    if (start == std::string::npos) {
        rest.clear();
        token.clear();
        return true;
    }

    std::vector<char> marks;   // pending quote ('"') and escape ('\\') marks
    const size_t n = rest.size();
    for (size_t i = start; i < n; ++i) {
        const char c = rest[i];
        if (c == ' ') {
            if (marks.empty()) {
                rest = rest.substr(i + 1);
                return true;
            }
            if (marks.back() == '\\')
                marks.pop_back();
            token += ' ';
        } else if (c == '"') {
            if (marks.empty()) {
                marks.push_back('"');
            } else if (marks.back() == '"') {
                marks.pop_back();
            } else {
                token += '"';
                marks.pop_back();
            }
        } else if (c == '\\') {
            if (marks.empty()) {
                marks.push_back('\\');
            } else if (marks.back() == '"') {
                if (i + 1 >= n) {
                    token.clear();
                    return false;
                }
                const char next = rest[i + 1];
                if (next == '"' || next == '\\')
                    marks.push_back('\\');
                else
                    token += '\\';
            } else {
                token += '\\';
                marks.pop_back();
            }
        } else {
            token += c;
            if (i == n - 1) {
                rest.clear();
                return true;
            }
        }
    }
    if (marks.empty()) {
        rest.clear();
        return true;
    }
    return false;
}

int CZArgParser::FindOption(std::string& token)
{
    for (const Entry& e : m_options) {
        const bool isShort = token == std::string("-") + e.shortName;
        const bool isLong = token == "--" + e.longName;
        if (!isShort && !isLong)
            continue;
        if (token.size() >= 2 && token[1] == '-')
            token.erase(1, 1);
        if (!token.empty() && token[0] == '-')
            token.erase(0, 1);
        return e.kind;
    }
    return -1;
}

bool CZArgParser::HasOption(const std::string& name, const Results& parsed)
{
    if (parsed.count(name))
        return true;
    for (const Entry& e : m_options) {
        const std::string shortName(1, e.shortName);
        if (name == e.longName && parsed.count(shortName))
            return true;
        if (name == shortName && parsed.count(e.longName))
            return true;
    }
    return false;
}

int CZArgParser::Parse(const std::string& line, Results& out, std::string& error)
{
    std::string rest = line;
    std::string current;
    int prevKind = -1;
    bool valueSeen = false;

    while (!rest.empty()) {
        std::string token;
        if (!NextToken(rest, token)) {
            error = rest;
            return -4;
        }
        const int kind = FindOption(token);
        if (HasOption(token, out)) {
            error = rest;
            return -5;
        }
        if (kind == -1) {
            if (prevKind == 0) {
                error = rest;
                return -2;
            }
            if (prevKind == -1) {
                error = rest;
                return -1;
            }
            out[current].push_back(token);
            valueSeen = true;
            continue;
        }
        if (kind == KindValuesStrict && prevKind == KindValuesStrict && !valueSeen) {
            error = rest;
            return -3;
        }
        out[token];
        current = token;
        prevKind = kind;
        valueSeen = false;
    }
    return 0;
}
