#pragma once

#include <QMetaObject>
#include <QObject>

#include <algorithm>
#include <coroutine>
#include <memory>
#include <utility>
#include <vector>

// Coroutines suspended until their owner's next event. Each is resumed from the event loop of its own
// thread, never from inside the call that wakes it, so a waker never runs a waiter's code re-entrantly.
// The resumed coroutine learns whether the owner still exists: after Reason::OwnerGone it must not touch it.
class WakeList
{
public:
    enum class Reason { Event, OwnerGone };

    class Awaiter
    {
    public:
        explicit Awaiter(WakeList &list) : m_list(&list), m_resumer(std::make_unique<QObject>()) {}
        // Moved only before it is awaited (co_await may take it by value), never while registered.
        Awaiter(Awaiter &&other) noexcept
            : m_list(std::exchange(other.m_list, nullptr)), m_resumer(std::move(other.m_resumer))
        {
        }
        Awaiter &operator=(Awaiter &&) = delete;
        ~Awaiter()
        {
            if (m_list)
                m_list->forget(this);
        }

        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> waiting)
        {
            m_waiting = waiting;
            m_list->m_awaiters.push_back(this);
        }
        Reason await_resume() const noexcept { return m_reason; }

    private:
        friend class WakeList;

        void wake(Reason reason)
        {
            m_list = nullptr;
            m_reason = reason;
            const auto resume = [waiting = m_waiting] { waiting.resume(); };
            QMetaObject::invokeMethod(m_resumer.get(), resume, Qt::QueuedConnection);
        }

        WakeList *m_list;
        // Lives in the suspended coroutine's frame: a resumption posted to it is dropped with the frame.
        std::unique_ptr<QObject> m_resumer;
        std::coroutine_handle<> m_waiting;
        Reason m_reason = Reason::Event;
    };

    WakeList() = default;
    WakeList(const WakeList &) = delete;
    WakeList &operator=(const WakeList &) = delete;
    ~WakeList() { wakeAll(Reason::OwnerGone); }

    Awaiter next() { return Awaiter(*this); }
    bool isEmpty() const { return m_awaiters.empty(); }

    void wakeAll(Reason reason = Reason::Event)
    {
        for (Awaiter *awaiter : std::exchange(m_awaiters, {}))
            awaiter->wake(reason);
    }

private:
    void forget(Awaiter *awaiter) { std::erase(m_awaiters, awaiter); }

    std::vector<Awaiter *> m_awaiters;
};
