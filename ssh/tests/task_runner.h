#pragma once

#include "ssh/network_thread.h"

#include <QCoroTask>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>

// What a task ended with, when run to its end or to a time-out by runTask().
template<typename T>
struct TaskOutcome
{
    bool finished = false;
    std::optional<AwaitedValue<T>> value;
    std::exception_ptr error;
    QEventLoop loop;

    // The exception the task ended with, when it is of type E.
    template<typename E>
    std::optional<E> errorAs() const
    {
        try {
            if (error)
                std::rethrow_exception(error);
        } catch (const E &caught) {
            return caught;
        } catch (...) {
        }
        return std::nullopt;
    }
};

template<typename T>
QCoro::Task<void> recordOutcome(QCoro::Task<T> task, std::shared_ptr<TaskOutcome<T>> outcome)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            outcome->value.emplace();
        } else {
            T value = co_await std::move(task);
            outcome->value.emplace(std::move(value));
        }
    } catch (...) {
        outcome->error = std::current_exception();
    }
    outcome->finished = true;
    outcome->loop.quit();
}

// Runs the current thread's event loop until the task ends, or until the limit guards a hung test.
template<typename T>
std::shared_ptr<TaskOutcome<T>> runTask(QCoro::Task<T> task, std::chrono::milliseconds limit = std::chrono::seconds(60))
{
    auto outcome = std::make_shared<TaskOutcome<T>>();
    recordOutcome(std::move(task), outcome);
    if (!outcome->finished) {
        QTimer::singleShot(limit, &outcome->loop, &QEventLoop::quit);
        outcome->loop.exec();
    }
    return outcome;
}
