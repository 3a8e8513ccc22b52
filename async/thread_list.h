#pragma once

#include <algorithm>
#include <utility>
#include <vector>

// A list of objects of one thread, for a `thread_local` variable. It has no destructor of its own: with MinGW-w64's
// GCC a thread_local's destructor runs after the thread's (emulated) storage has been freed, and reads freed memory
// (under Wine and on Windows this corrupts the heap at the thread's end). So the vector is made with the first
// object and freed with the last; its owners take every object out before their thread ends.
template<typename T>
class ThreadList
{
public:
    void add(T *object)
    {
        if (!m_objects)
            m_objects = new std::vector<T *>;
        m_objects->push_back(object);
    }

    void remove(T *object)
    {
        if (!m_objects)
            return;
        std::erase(*m_objects, object);
        if (m_objects->empty())
            delete std::exchange(m_objects, nullptr);
    }

    // Empties the list, giving what it held.
    std::vector<T *> take()
    {
        std::vector<T *> objects = m_objects ? std::move(*m_objects) : std::vector<T *>();
        delete std::exchange(m_objects, nullptr);
        return objects;
    }

    std::vector<T *> objects() const { return m_objects ? *m_objects : std::vector<T *>(); }
    int size() const { return m_objects ? int(m_objects->size()) : 0; }

private:
    std::vector<T *> *m_objects = nullptr;
};
