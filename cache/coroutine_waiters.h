#pragma once

#include <coroutine>
#include <utility>
#include <vector>

// Coroutines parked until something happens, then all resumed at once, in the order they began to wait.
// Single-threaded: wait() and resumeAll() are called on one thread.
class CoroutineWaiters
{
public:
    class Awaiter
    {
    public:
        explicit Awaiter(CoroutineWaiters &waiters) : m_waiters(waiters) {}
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> waiting) { m_waiters.m_waiting.push_back(waiting); }
        void await_resume() const noexcept {}

    private:
        CoroutineWaiters &m_waiters;
    };

    Awaiter wait() { return Awaiter(*this); }

    // A resumed coroutine may wait again; it then waits for the next call, not this one.
    void resumeAll()
    {
        const std::vector<std::coroutine_handle<>> resuming = std::exchange(m_waiting, {});
        for (const std::coroutine_handle<> waiting : resuming)
            waiting.resume();
    }

private:
    std::vector<std::coroutine_handle<>> m_waiting;
};
