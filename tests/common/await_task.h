#pragma once

#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

// Running a coroutine task to its end from a test function, in a nested event loop. QCoro::waitFor() alone never
// returns when the awaited task throws, so failures are caught inside the loop and handed out.
namespace testing {

// How a task ended: its value (std::monostate for a task without one) or the exception it threw; neither while
// it had not ended.
template<typename T>
struct Outcome
{
    using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

    std::optional<Value> value;
    std::exception_ptr error;

    bool finished() const { return value.has_value() || error != nullptr; }
    bool succeeded() const { return value.has_value(); }

    // The exception the task ended with, when it is of type E.
    template<typename E>
    std::optional<E> errorAs() const
    {
        if (!error)
            return std::nullopt;
        try {
            std::rethrow_exception(error);
        } catch (const E &caught) {
            return caught;
        } catch (...) {
            return std::nullopt;
        }
    }
};

namespace detail {

// The loop may be gone when a task that outlived its limit ends at last; the outcome is shared for that.
template<typename T>
QCoro::Task<void> record(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> outcome, QPointer<QEventLoop> loop)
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
    if (loop)
        loop->quit();
}

} // namespace detail

// Runs the event loop until the task has ended, or until `limit` has passed (a negative limit waits as long as
// it takes); then the outcome tells which.
template<typename T>
Outcome<T> outcomeOf(QCoro::Task<T> task, std::chrono::milliseconds limit = std::chrono::minutes(3))
{
    auto outcome = std::make_shared<Outcome<T>>();
    QEventLoop loop;
    detail::record(std::move(task), outcome, QPointer<QEventLoop>(&loop));
    if (!outcome->finished()) {
        if (limit >= std::chrono::milliseconds(0))
            QTimer::singleShot(limit, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return std::move(*outcome);
}

// The task's value; rethrows its exception.
template<typename T>
T await(QCoro::Task<T> task)
{
    Outcome<T> outcome = outcomeOf(std::move(task), std::chrono::milliseconds(-1));
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*outcome.value);
}

} // namespace testing
