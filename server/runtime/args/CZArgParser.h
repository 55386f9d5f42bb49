#pragma once
// A small command-line option parser: cuts one text into tokens (double
// quotes and backslash escapes honoured), checks them against an option
// table and collects the values given to each option.
#include <map>
#include <string>
#include <vector>

class CZArgParser {
public:
    // Value kinds of an option.
    enum { KindFlag = 0, KindValues = 1, KindValuesStrict = 2 };

    using Results = std::map<std::string, std::vector<std::string>>;

    CZArgParser() = default;
    virtual ~CZArgParser() = default;

    // Appends an option to the table; always true.
    bool AddOption(char shortName, const char* longName, int kind);

    // Parses the whole line into out. 0 on success; on failure a negative
    // code and error holds the rest of the line where parsing stopped:
    // -1 value before any option, -2 value after a flag, -3 strict option
    // directly after a strict option without value, -4 token cannot be cut,
    // -5 option (or value equal to an option's name) already given.
    int Parse(const std::string& line, Results& out, std::string& error);

    // Takes the next token off rest, appending its characters to token.
    bool NextToken(std::string& rest, std::string& token);

    // Value kind of the option token names, or -1; on a match the leading
    // dashes are removed from token.
    int FindOption(std::string& token);

    // True when name (or the other name of the same option) is a key of parsed.
    bool HasOption(const std::string& name, const Results& parsed);

private:
    struct Entry {
        std::string longName;
        char shortName;
        int kind;
    };
    std::vector<Entry> m_options;
};
