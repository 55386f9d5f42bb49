#include "support/LogCapture.h"

#include <chrono>
#include <sstream>
#include <thread>

#include "log/CDLogOpt.h"

LogCapture::LogCapture(const std::string& tagElements, bool async, bool baseKeys)
{
    m_logDir = m_dir.File("log") + "/";
    std::string xml = "<XMLCONFIG></XMLCONFIG>\n<LOGCONFIG>\n";
    xml += std::string("<BAsync>") + (async ? "1" : "0") + "</BAsync>\n";
    xml += std::string("<BPTBase>") + (baseKeys ? "1" : "0") + "</BPTBase>\n";
    xml += "<LogPath>" + m_logDir + "</LogPath>\n";
    xml += tagElements + "\n</LOGCONFIG>\n";
    CDLogBase base;
    base.AppName = "signalling";
    base.AppVersion = "0.0.1";
    base.ConfigPath = m_dir.Write("configure.xml", xml);
    CDLogOpt::Instance()->Stop();
    m_start = CDLogOpt::Instance()->Start(base);
}

LogCapture::~LogCapture()
{
    CDLogOpt::Instance()->Stop();
}

std::vector<std::string> LogCapture::RawLines() const
{
    std::vector<std::string> lines;
    for (const std::string& name : m_dir.List("log")) {
        std::istringstream in(ReadFileText(m_logDir + name));
        std::string line;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            lines.push_back(line);
        }
    }
    return lines;
}

std::vector<Json::Value> LogCapture::Lines() const
{
    std::vector<Json::Value> out;
    Json::CharReaderBuilder b;
    for (const std::string& line : RawLines()) {
        Json::Value v;
        std::string err;
        std::istringstream in(line);
        if (!Json::parseFromStream(b, in, &v, &err))
            v = Json::Value();
        out.push_back(v);
    }
    return out;
}

std::vector<Json::Value> LogCapture::WithText(const std::string& text) const
{
    std::vector<Json::Value> out;
    for (const Json::Value& v : Lines())
        if (v.isObject() && v["ELog"].asString() == text)
            out.push_back(v);
    return out;
}

std::vector<Json::Value> LogCapture::WaitText(const std::string& text, size_t n, int timeoutMs) const
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        auto found = WithText(text);
        if (found.size() >= n || std::chrono::steady_clock::now() >= end)
            return found;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

std::vector<std::string> KeysOf(const Json::Value& v)
{
    return v.isObject() ? v.getMemberNames() : std::vector<std::string>();
}
