#include "support/RecordingConn.h"

#include <chrono>

int RecordingConn::SendData(std::shared_ptr<CZDataBuf>& buf)
{
    {
        std::lock_guard<std::mutex> lock(m_mtx);
        m_sent.emplace_back(buf && buf->Data ? std::string(reinterpret_cast<const char*>(buf->Data),
                                                           static_cast<size_t>(buf->Length))
                                             : std::string());
        m_threads.push_back(std::this_thread::get_id());
    }
    m_cv.notify_all();
    const int rc = SendResult;
    if (rc == 0)
        UpdateSendTime();
    return rc;
}

std::vector<std::string> RecordingConn::Sent()
{
    std::lock_guard<std::mutex> lock(m_mtx);
    return m_sent;
}

std::vector<std::thread::id> RecordingConn::SentThreads()
{
    std::lock_guard<std::mutex> lock(m_mtx);
    return m_threads;
}

bool RecordingConn::WaitSent(size_t n, int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mtx);
    return m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_sent.size() >= n; });
}
