#include "act/SDBLog.h"

#include "log/CDLogOpt.h"

#include <mutex>

namespace
{
std::mutex g_hookMutex;
std::function<void(const std::string&)> g_hook;

void ToHook(const std::string& text)
{
    std::lock_guard<std::mutex> lock(g_hookMutex);
    if (g_hook)
        g_hook(text);
}
} // namespace

void SDBLogError(const std::string& text)
{
    ToHook(text);
    LogError(text);
}

void SDBLogInfo(const std::string& text)
{
    ToHook(text);
    LogInfo(text);
}

void SetSDBLogHook(std::function<void(const std::string&)> hook)
{
    std::lock_guard<std::mutex> lock(g_hookMutex);
    g_hook = std::move(hook);
}
