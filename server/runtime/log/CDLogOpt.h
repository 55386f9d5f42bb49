#pragma once
// The JSON-line logger: tag and level tables switched on by the LOGCONFIG
// element, a writer thread (or synchronous writes), stamped files and
// rotation by size.
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>

#include <json/json.h>

#include "log/CDLTAGLVAttr.h"
#include "log/CDLog.h"
#include "log/CDLogBase.h"
#include "log/DLogDefs.h"

class CDLogOpt {
public:
    CDLogOpt();
    virtual ~CDLogOpt();

    CDLogOpt(const CDLogOpt&) = delete;
    CDLogOpt& operator=(const CDLogOpt&) = delete;

    // The process-wide logger (a CDbgLogMod), created on first use.
    static CDLogOpt* Instance();

    // Copies the base information, registers the tags, reads LOGCONFIG and
    // opens the first file; 0, or -1 when no file could be opened (no writer
    // thread then).
    virtual int Start(const CDLogBase& base);
    // Ends the writer thread (after its pass), empties the tag table and
    // closes the file.
    virtual void Stop();
    virtual void LoadConfig();
    virtual void InitTags(CDLTagTable& tags);
    virtual void AddSystemFields(Json::Value& line, const std::shared_ptr<CDLog>& record);
    virtual void AddRecordFields(Json::Value& line, const std::shared_ptr<CDLog>& record);

    // -1 when the record's tag or level is not registered or not switched on;
    // otherwise 0 (also when it is dropped because no file is open).
    int Write(const std::shared_ptr<CDLog>& record);
    // Whether Write would take a record of this tag and level, without a
    // lock: for callers that build a record only when it will be written.
    // The answer follows Start, Stop and the configuration they read.
    bool IsOn(uint32_t tag, uint32_t level) const;
    // Builds a record with make() and writes it, only when its tag and level
    // are on; -1 (and make() is not called) otherwise.
    template <class Make>
    int WriteIfOn(uint32_t tag, uint32_t level, Make&& make)
    {
        if (!IsOn(tag, level))
            return -1;
        return Write(make());
    }
    int Log(uint32_t tag, uint32_t level, int32_t code, const std::string& text);
    void LogAppVersion();
    // Waits (up to timeoutMs) until every record queued so far is in the
    // file; true when done. For a process that is about to end at once.
    bool Flush(int timeoutMs = 1000);

    // Path of the file now open (or last opened).
    std::string GetFilePath() const;
    bool IsAsync() const { return m_async; }
    bool IsBaseKeys() const { return m_ptBase; }
    std::string GetLogPath() const { return m_base.LogPath; }

protected:
    // The steps of Start, for classes that replace Start.
    int StartLogger(const CDLogBase& base);
    void StopLogger();

private:
    bool IsEnabled(const std::shared_ptr<CDLog>& record, std::string* tagName, std::string* levelName) const;
    void Format(const std::shared_ptr<CDLog>& record, std::string& out);
    void WriteBuffer();
    int OpenFile();
    void CloseFile();
    // Begins a new file once the open one has grown past the size limit.
    // Under m_mtx (or on the only thread that writes).
    void RotateIfFull();
    void WriterLoop();
    // Copies the switches of m_tags into m_onLevels; under the unique m_tagLock.
    void RefreshOnTable();

    std::atomic<int> m_fd{-1};
    std::string m_buffer;
    std::string m_filePath;
    bool m_async = false;
    bool m_ptBase = false;
    std::atomic<bool> m_running{false};
    // The writer formats a batch outside the mutex (guarded by m_mtx).
    bool m_busy = false;
    uint64_t m_fileBytes = 0;  // size of the open file
    std::thread m_writer;
    CDLogBase m_base;
    uint64_t m_maxBytes = 0;
    CDLTagTable m_tags;
    std::list<std::shared_ptr<CDLog>> m_pending;
    mutable std::mutex m_mtx;
    // The writer waits on m_wake for records; Flush waits on m_idle.
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    // Readers are writers of records; Start and Stop change the table.
    mutable std::shared_mutex m_tagLock;
    // One word per tag id below kOnTags, bit n set when level n is on; the
    // rare tag or level beyond it is looked up under m_tagLock instead.
    static constexpr uint32_t kOnTags = 64;
    static constexpr uint32_t kOnLevels = 32;
    std::array<std::atomic<uint32_t>, kOnTags> m_onLevels{};
    std::unique_ptr<Json::StreamWriter> m_json;
};

// A DLTAG_SYSTEM line at DLLV_INFO, code 0.
int LogInfo(std::string text);
// A DLTAG_SYSTEM line at DLLV_ERROR, code -1.
int LogError(std::string text);
