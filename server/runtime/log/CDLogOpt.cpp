#include "log/CDLogOpt.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sstream>
#include <sys/stat.h>
#include <tinyxml.h>
#include <unistd.h>

#include "log/CDbgLogMod.h"
#include "conf/CConfigFile.h"
#include "util/PathUtil.h"

namespace {

const size_t kFlushBytes = 1048576;

bool FileExists(const std::string& p)
{
    struct stat st;
    return ::stat(p.c_str(), &st) == 0;
}

// Moves from to to, never replacing an existing file; 0, -1 with errno.
int RenameNoReplace(const std::string& from, const std::string& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return -1;
    // File systems without the no-replace form: link fails on an existing name.
    if (::link(from.c_str(), to.c_str()) != 0)
        return -1;
    ::unlink(from.c_str());
    return 0;
}

// stem + ".log", or stem + "-N.log" for the first N that names no file.
std::string FreeName(const std::string& stem)
{
    std::string name = stem + ".log";
    for (int n = 1; FileExists(name); ++n)
        name = stem + "-" + std::to_string(n) + ".log";
    return name;
}

}  // namespace

CDLogOpt::CDLogOpt()
{
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    m_json.reset(builder.newStreamWriter());
}

CDLogOpt::~CDLogOpt()
{
    StopLogger();
}

CDLogOpt* CDLogOpt::Instance()
{
    static std::atomic<CDLogOpt*> instance{nullptr};
    static std::unique_ptr<CDLogOpt> holder;
    static std::mutex mtx;
    CDLogOpt* p = instance.load(std::memory_order_acquire);
    if (p)
        return p;
    std::lock_guard<std::mutex> lock(mtx);
    p = instance.load(std::memory_order_relaxed);
    if (!p) {
        holder.reset(new CDbgLogMod());
        p = holder.get();
        instance.store(p, std::memory_order_release);
    }
    return p;
}

int CDLogOpt::Start(const CDLogBase& base)
{
    return StartLogger(base);
}

void CDLogOpt::Stop()
{
    StopLogger();
}

int CDLogOpt::StartLogger(const CDLogBase& base)
{
    {
        std::unique_lock<std::shared_mutex> tagLock(m_tagLock);
        m_base = base;
        m_maxBytes = static_cast<uint32_t>(static_cast<uint64_t>(base.MaxFileMB) * 1048576u);
        InitTags(m_tags);
        LoadConfig();
        RefreshOnTable();
    }
    {
        std::lock_guard<std::mutex> lock(m_mtx);
        if (OpenFile() != 0)
            return -1;
    }
    m_running = true;
    m_writer = std::thread(&CDLogOpt::WriterLoop, this);
    return 0;
}

void CDLogOpt::StopLogger()
{
    {
        std::lock_guard<std::mutex> lock(m_mtx);
        m_running = false;
    }
    m_wake.notify_all();
    const bool hadWriter = m_writer.joinable();
    if (hadWriter)
        m_writer.join();
    std::unique_lock<std::shared_mutex> tagLock(m_tagLock);
    std::lock_guard<std::mutex> lock(m_mtx);
    // What was queued before the stop still goes to the file, so that no
    // record is lost and none turns up in the file of a later start.
    if (hadWriter) {
        while (!m_pending.empty()) {
            Format(m_pending.front(), m_buffer);
            m_pending.pop_front();
        }
        if (!m_buffer.empty())
            WriteBuffer();
    }
    m_pending.clear();
    m_tags.clear();
    RefreshOnTable();
    CloseFile();
}

void CDLogOpt::InitTags(CDLTagTable& tags)
{
    RegisterLogTag(tags, DLTAG_SYSTEM, "DLTAG_SYSTEM");
    RegisterLogTag(tags, DLTAG_SERVER, "DLTAG_SERVER");
}

void CDLogOpt::LoadConfig()
{
    TiXmlDocument doc;
    if (!doc.LoadFile(m_base.ConfigPath.c_str()) || !doc.RootElement())
        return;

    bool async = true;
    bool ptBase = true;
    std::string logPath = "./log/";

    const TiXmlElement* cfg = doc.FirstChildElement("LOGCONFIG");
    if (cfg) {
        const TiXmlElement* e = cfg->FirstChildElement("BAsync");
        if (e && e->GetText())
            async = std::atoi(e->GetText()) != 0;
        e = cfg->FirstChildElement("BPTBase");
        if (e && e->GetText())
            ptBase = std::atoi(e->GetText()) != 0;
        e = cfg->FirstChildElement("LogPath");
        if (e && e->GetText())
            logPath = e->GetText();

        for (auto& kv : m_tags) {
            auto& tag = kv.second;
            if (!tag)
                continue;
            const TiXmlElement* te = cfg->FirstChildElement(tag->Name.c_str());
            if (!te)
                continue;
            for (auto& lkv : tag->Levels) {
                auto& lv = lkv.second;
                if (!lv)
                    continue;
                const char* v = te->Attribute(lv->Name.c_str());
                if (v && std::atoi(v) != 0) {
                    lv->BEnable = true;
                    tag->BEnable = true;
                }
            }
        }
    }

    logPath = CConfigFile::Trimmed(logPath);
    while (!logPath.empty() && (logPath.back() == '/' || logPath.back() == '\\'))
        logPath.pop_back();
    logPath += '/';

    m_async = async;
    m_ptBase = ptBase;
    m_base.LogPath = logPath;
    CreateDirs(logPath);
}

bool CDLogOpt::IsEnabled(const std::shared_ptr<CDLog>& record, std::string* tagName,
                         std::string* levelName) const
{
    auto t = m_tags.find(record->Tag);
    if (t == m_tags.end() || !t->second || !t->second->BEnable)
        return false;
    auto l = t->second->Levels.find(record->Level);
    if (l == t->second->Levels.end() || !l->second || !l->second->BEnable)
        return false;
    if (tagName)
        *tagName = t->second->Name;
    if (levelName)
        *levelName = l->second->Name;
    return true;
}

void CDLogOpt::RefreshOnTable()
{
    std::array<uint32_t, kOnTags> bits{};
    for (const auto& kv : m_tags) {
        const auto& tag = kv.second;
        if (kv.first >= kOnTags || !tag || !tag->BEnable)
            continue;
        for (const auto& lkv : tag->Levels) {
            if (lkv.first < kOnLevels && lkv.second && lkv.second->BEnable)
                bits[kv.first] |= 1u << lkv.first;
        }
    }
    for (uint32_t i = 0; i < kOnTags; ++i)
        m_onLevels[i].store(bits[i], std::memory_order_relaxed);
}

bool CDLogOpt::IsOn(uint32_t tag, uint32_t level) const
{
    if (tag < kOnTags && level < kOnLevels)
        return (m_onLevels[tag].load(std::memory_order_relaxed) >> level) & 1u;
    std::shared_lock<std::shared_mutex> tagLock(m_tagLock);
    auto t = m_tags.find(tag);
    if (t == m_tags.end() || !t->second || !t->second->BEnable)
        return false;
    auto l = t->second->Levels.find(level);
    return l != t->second->Levels.end() && l->second && l->second->BEnable;
}

int CDLogOpt::Write(const std::shared_ptr<CDLog>& record)
{
    if (!record)
        return 0;
    std::shared_lock<std::shared_mutex> tagLock(m_tagLock);
    if (!IsEnabled(record, nullptr, nullptr))
        return -1;
    if (m_fd.load() < 0)
        return 0;
    std::unique_lock<std::mutex> lock(m_mtx);
    if (m_async) {
        const bool wasEmpty = m_pending.empty();
        m_pending.push_back(record);
        lock.unlock();
        // The writer waits only on an empty list, so only the first record
        // of a batch needs to wake it.
        if (wasEmpty)
            m_wake.notify_all();
        return 0;
    }
    Format(record, m_buffer);
    WriteBuffer();
    RotateIfFull();
    return 0;
}

int CDLogOpt::Log(uint32_t tag, uint32_t level, int32_t code, const std::string& text)
{
    if (!IsOn(tag, level))
        return -1;
    auto record = std::make_shared<CDLog>();
    record->Tag = tag;
    record->Level = level;
    record->Code = code;
    record->Text = text;
    return Write(record);
}

void CDLogOpt::LogAppVersion()
{
    Log(DLTAG_SYSTEM, DLLV_INFO, 0, m_base.AppName + " " + m_base.AppVersion);
}

std::string CDLogOpt::GetFilePath() const
{
    std::lock_guard<std::mutex> lock(m_mtx);
    return m_filePath;
}

void CDLogOpt::AddSystemFields(Json::Value&, const std::shared_ptr<CDLog>&) {}

void CDLogOpt::AddRecordFields(Json::Value&, const std::shared_ptr<CDLog>&) {}

void CDLogOpt::Format(const std::shared_ptr<CDLog>& record, std::string& out)
{
    std::string tagName, levelName;
    if (!record || !IsEnabled(record, &tagName, &levelName))
        return;
    Json::Value line(Json::objectValue);
    line["ATag"] = tagName;
    line["BLevel"] = levelName;
    line["CCode"] = Json::Int(record->Code);
    line["DTime"] = Json::Int64(record->TimeMs);
    line["ELog"] = record->Text;
    line["FTime"] = record->TimeText;
    if (m_ptBase) {
        line["app_name"] = m_base.AppName;
        line["app_version"] = m_base.AppVersion;
        line["addr4_inner"] = m_base.Addr4Inner;
        line["addr4_outer"] = m_base.Addr4Outer;
        line["addr6_inner"] = m_base.Addr6Inner;
        line["addr6_outer"] = m_base.Addr6Outer;
        if (m_base.PortWs)
            line["ws_port"] = Json::Int(m_base.PortWs);
        if (m_base.PortUdp)
            line["udp_port"] = Json::Int(m_base.PortUdp);
        if (m_base.PortTcp)
            line["tcp_port"] = Json::Int(m_base.PortTcp);
        if (m_base.PortHttp)
            line["http_port"] = Json::Int(m_base.PortHttp);
    }
    if (record->Tag == DLTAG_SYSTEM)
        AddSystemFields(line, record);
    else
        AddRecordFields(line, record);

    std::ostringstream os;
    m_json->write(line, &os);
    out += os.str();
    // Log files keep DOS line ends.
    out += "\r\n";
}

void CDLogOpt::WriteBuffer()
{
    const int fd = m_fd.load();
    if (fd >= 0) {
        size_t done = 0;
        while (done < m_buffer.size()) {
            const ssize_t n = ::write(fd, m_buffer.data() + done, m_buffer.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += static_cast<size_t>(n);
        }
        m_fileBytes += done;
    }
    m_buffer.clear();
}

void CDLogOpt::RotateIfFull()
{
    // The file's size is counted from its size at opening and every byte
    // written since, so the check costs no system call. A failed reopening
    // leaves no file, and then no further attempt is made.
    if (m_fd.load() < 0 || m_fileBytes <= m_maxBytes)
        return;
    CloseFile();
    OpenFile();
}

int CDLogOpt::OpenFile()
{
    char stamp[32];
    const time_t now = ::time(nullptr);
    struct tm lt;
    localtime_r(&now, &lt);
    strftime(stamp, sizeof(stamp), "%Y%m%d%H%M%S", &lt);

    const std::string plain = m_base.LogPath + m_base.AppName + ".log";
    const std::string stem = m_base.LogPath + m_base.AppName + "-" + stamp;
    std::string path;
    if (FileExists(plain)) {
        // Move the old file aside; a name taken within the same second gets
        // a counter so that no earlier file is replaced.
        path = plain;
        for (int tries = 0; tries < 1000; ++tries) {
            if (RenameNoReplace(plain, FreeName(stem)) == 0 || errno != EEXIST)
                break;
        }
    } else {
        path = FreeName(stem);
    }
    m_filePath = path;
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    m_fileBytes = 0;
    struct stat st;
    if (fd >= 0 && ::fstat(fd, &st) == 0)
        m_fileBytes = static_cast<uint64_t>(st.st_size);
    m_fd = fd;
    return fd >= 0 ? 0 : -1;
}

void CDLogOpt::CloseFile()
{
    const int fd = m_fd.exchange(-1);
    if (fd >= 0)
        ::close(fd);
}

void CDLogOpt::WriterLoop()
{
    std::unique_lock<std::mutex> lock(m_mtx);
    for (;;) {
        m_wake.wait(lock, [this] { return !m_running || !m_pending.empty(); });
        if (!m_running)
            break;
        // Take the whole batch at once; callers keep appending meanwhile.
        std::list<std::shared_ptr<CDLog>> batch;
        batch.swap(m_pending);
        m_busy = true;
        lock.unlock();
        while (!batch.empty()) {
            Format(batch.front(), m_buffer);
            batch.pop_front();
            if (m_buffer.size() > kFlushBytes)
                WriteBuffer();
        }
        lock.lock();
        // The last write of a batch and the size check run under the mutex,
        // so that neither meets a synchronous caller's write.
        if (!m_buffer.empty())
            WriteBuffer();
        RotateIfFull();
        m_busy = false;
        if (m_pending.empty())
            m_idle.notify_all();
    }
    m_busy = false;
    m_idle.notify_all();
}

bool CDLogOpt::Flush(int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::unique_lock<std::mutex> lock(m_mtx);
    return m_idle.wait_until(lock, end, [this] { return !m_running || (m_pending.empty() && !m_busy); });
}

int LogInfo(std::string text)
{
    return CDLogOpt::Instance()->Log(DLTAG_SYSTEM, DLLV_INFO, 0, text);
}

int LogError(std::string text)
{
    return CDLogOpt::Instance()->Log(DLTAG_SYSTEM, DLLV_ERROR, -1, text);
}
