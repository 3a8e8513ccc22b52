#pragma once

#include <QThreadStorage>

#include <algorithm>
#include <vector>

// A list of objects per thread: each thread sees its own. Kept in Qt's thread storage, which frees a thread's list
// when the thread ends, rather than in a `thread_local` object: with MinGW-w64's GCC the destructor of a
// thread_local runs after the thread's (emulated) storage has been freed and reads freed memory, which corrupts the
// heap when the thread ends on Windows.
template<typename T>
class ThreadList
{
public:
    void add(T *object) { m_lists.localData().push_back(object); }

    void remove(T *object)
    {
        if (m_lists.hasLocalData())
            std::erase(m_lists.localData(), object);
    }

    // Empties the calling thread's list, giving what it held.
    std::vector<T *> take()
    {
        if (!m_lists.hasLocalData())
            return {};
        std::vector<T *> objects;
        objects.swap(m_lists.localData());
        return objects;
    }

    std::vector<T *> objects() const { return m_lists.hasLocalData() ? m_lists.localData() : std::vector<T *>(); }
    int size() const { return m_lists.hasLocalData() ? int(m_lists.localData().size()) : 0; }

private:
    QThreadStorage<std::vector<T *>> m_lists;
};
