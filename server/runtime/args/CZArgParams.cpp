#include "args/CZArgParams.h"

#include <atomic>
#include <cstdio>
#include <mutex>

#include "args/CZArgParser.h"

CZArgParams* CZArgParams::GetInstance()
{
    static std::atomic<CZArgParams*> instance{nullptr};
    static std::mutex mtx;
    CZArgParams* p = instance.load(std::memory_order_acquire);
    if (p)
        return p;
    std::lock_guard<std::mutex> lock(mtx);
    p = instance.load(std::memory_order_relaxed);
    if (!p) {
        p = new CZArgParams();   // lives until the process ends
        instance.store(p, std::memory_order_release);
    }
    return p;
}

int CZArgParams::Parse(int argc, char** argv)
{
    std::string line;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (!arg || !*arg) {
            printf("argvs is null!\n");
            line += '\x1F';
        } else {
            line += arg;
        }
        line += ' ';
    }

    CZArgParser parser;
    parser.AddOption('d', "daemon", CZArgParser::KindFlag);
    parser.AddOption('c', "configpath", CZArgParser::KindValuesStrict);

    CZArgParser::Results results;
    std::string error;
    const int rc = parser.Parse(line, results, error);
    if (rc < 0) {
        printf("argvs error: %d %s\n", rc, error.c_str());
        fflush(stdout);
        return -1;
    }

    for (const auto& kv : results)
        printf("----- key : %s\n", kv.first.c_str());
    fflush(stdout);

    if (results.count("d"))
        daemon = true;
    auto c = results.find("c");
    if (c != results.end() && !c->second.empty())
        configpath = c->second.front();
    return 0;
}
