#pragma once
// A list for a hot path whose memory stays with the calling thread from
// call to call: taken out of the thread's spare while in use and given back
// (emptied) at the end of the scope. A nested scope of the same type finds
// the spare taken and simply makes its own.
#include <vector>

template <class T>
class CThreadList {
public:
    CThreadList() { m_list.swap(Spare()); }
    ~CThreadList()
    {
        m_list.clear();
        Spare().swap(m_list);
    }
    CThreadList(const CThreadList&) = delete;
    CThreadList& operator=(const CThreadList&) = delete;

    std::vector<T>& Get() { return m_list; }

private:
    static std::vector<T>& Spare()
    {
        thread_local std::vector<T> spare;
        return spare;
    }

    std::vector<T> m_list;
};
