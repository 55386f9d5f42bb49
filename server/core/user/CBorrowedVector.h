#pragma once
// A vector borrowed from the calling thread's spare, for a hot path whose
// memory stays with that thread from call to call: taken out of the spare
// while in use and given back (emptied) at the end of the scope. A nested
// scope of the same type (a push made while the outer one still iterates)
// finds the spare taken and simply makes its own, so the outer one's
// contents never change under it.
#include <vector>

template <class T>
class CBorrowedVector {
public:
    CBorrowedVector() { m_list.swap(Spare()); }
    ~CBorrowedVector()
    {
        m_list.clear();
        Spare().swap(m_list);
    }
    CBorrowedVector(const CBorrowedVector&) = delete;
    CBorrowedVector& operator=(const CBorrowedVector&) = delete;

    std::vector<T>& Get() { return m_list; }

private:
    static std::vector<T>& Spare()
    {
        thread_local std::vector<T> spare;
        return spare;
    }

    std::vector<T> m_list;
};
