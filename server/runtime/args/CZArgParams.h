#pragma once
// The server's command line: option -c (configpath) with the XML file and
// flag -d (daemon), kept in one process-wide object.
#include <string>

class CZArgParams {
public:
    CZArgParams() = default;
    virtual ~CZArgParams() = default;

    // The process-wide instance, created on first use.
    static CZArgParams* GetInstance();

    // Builds one line from argv[1..argc-1], parses it and applies -d and -c.
    // 0 on success, -1 on a parse error (reported on standard output).
    int Parse(int argc, char** argv);

    bool daemon = false;
    std::string configpath;
};
