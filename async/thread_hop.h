#pragma once

// Moving work between threads that run Qt event loops, and awaiting it with coroutines.

#include "async/wake_list.h"

#include <QCoroTask>
#include <QDeadlineTimer>
#include <QFuture>
#include <QFutureWatcher>
#include <QMetaObject>
#include <QObject>
#include <QPromise>
#include <QTimer>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <variant>

// What awaiting a QFuture<R> yields: R itself, or std::monostate for QFuture<void>.
template<typename R>
using AwaitedValue = std::conditional_t<std::is_void_v<R>, std::monostate, R>;

// Thrown where a result was awaited but the work was dropped before it ran: its thread or target object ended.
class WorkDropped : public std::runtime_error
{
public:
    WorkDropped() : std::runtime_error("the work was dropped before it gave a result") {}
};

namespace ThreadHopDetail {

template<typename T>
struct ValueOf
{
    using type = T;
};
template<typename T>
struct ValueOf<QCoro::Task<T>>
{
    using type = T;
};

template<typename T>
inline constexpr bool isTask = false;
template<typename T>
inline constexpr bool isTask<QCoro::Task<T>> = true;

// The result type of f(): the value of the task it returns, or what it returns directly.
template<typename F>
using ResultOf = typename ValueOf<std::invoke_result_t<F &>>::type;

// Takes f by value so that a lambda's captures live in this frame for as long as its coroutine runs.
template<typename R, typename F>
QCoro::Task<void> fulfil(F f, std::shared_ptr<QPromise<R>> promise)
{
    try {
        if constexpr (isTask<std::invoke_result_t<F &>>) {
            if constexpr (std::is_void_v<R>)
                co_await f();
            else {
                R result = co_await f();
                promise->addResult(std::move(result));
            }
        } else {
            if constexpr (std::is_void_v<R>)
                f();
            else
                promise->addResult(f());
        }
    } catch (...) {
        promise->setException(std::current_exception());
    }
    promise->finish();
}

// A future for work that will never run: cancelled and finished at once, so that awaiting it throws WorkDropped.
template<typename R>
QFuture<R> dropped()
{
    QPromise<R> promise;
    promise.start();
    return promise.future(); // the promise goes unfinished, which cancels the future
}

// True when the future finished within timeout (a negative time-out waits without limit). The waiting lasts at
// least the whole time-out, never less: Qt's default coarse timers may fire up to 5% early, so the timer is a
// precise one, and a deadline decides, not the timer.
template<typename R>
QCoro::Task<bool> finishedWithin(QFuture<R> future, std::chrono::milliseconds timeout)
{
    if (future.isFinished())
        co_return true;
    QFutureWatcher<R> watcher;
    WakeList woken;
    QObject::connect(&watcher, &QFutureWatcherBase::finished, [&woken] { woken.wakeAll(); });
    watcher.setFuture(future);
    if (timeout < std::chrono::milliseconds(0)) {
        while (!future.isFinished())
            co_await woken.next();
        co_return true;
    }
    const QDeadlineTimer deadline(timeout, Qt::PreciseTimer);
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, [&woken] { woken.wakeAll(); });
    while (!future.isFinished() && !deadline.hasExpired()) {
        timer.start(std::chrono::ceil<std::chrono::milliseconds>(deadline.remainingTimeAsDuration()));
        co_await woken.next();
    }
    co_return future.isFinished();
}

// The value of a finished future; rethrows the work's exception; WorkDropped when there is no result.
template<typename R>
AwaitedValue<R> outcome(QFuture<R> &future)
{
    future.waitForFinished();
    if constexpr (std::is_void_v<R>) {
        if (future.isCanceled())
            throw WorkDropped();
        return std::monostate{};
    } else {
        if (future.resultCount() == 0)
            throw WorkDropped();
        if constexpr (std::is_copy_constructible_v<R>)
            return future.result();
        else
            return future.takeResult();
    }
}

} // namespace ThreadHopDetail

// Runs f() (returning QCoro::Task<R>, or R directly) on the thread of context, from any thread; the future
// completes with its result or its exception. If the call never runs (context or its thread ended), the promise
// is destroyed unfinished, which cancels the future.
template<typename F>
QFuture<ThreadHopDetail::ResultOf<F>> startOn(QObject *context, F f)
{
    using R = ThreadHopDetail::ResultOf<F>;
    if (!context)
        throw std::invalid_argument("no object to run the work on");
    auto promise = std::make_shared<QPromise<R>>();
    QFuture<R> future = promise->future();
    promise->start();
    QMetaObject::invokeMethod(
        context,
        [f = std::move(f), promise]() mutable { ThreadHopDetail::fulfil<R>(std::move(f), std::move(promise)); },
        Qt::QueuedConnection);
    return future;
}

// Awaits a future from any thread that has an event loop. std::nullopt when the time-out ran out first: the work
// is abandoned, not cancelled. Rethrows the work's exception. QFuture<void> yields std::monostate when done.
template<typename R>
QCoro::Task<std::optional<AwaitedValue<R>>> awaitFor(QFuture<R> future, std::chrono::milliseconds timeout)
{
    const bool finished = co_await ThreadHopDetail::finishedWithin(future, timeout);
    if (!finished)
        co_return std::nullopt;
    // Built explicitly: QCoro takes a bare std::monostate for "no value yet" and would lose it.
    co_return std::optional<AwaitedValue<R>>(ThreadHopDetail::outcome(future));
}

// Runs f() (returning QCoro::Task<R>, or R directly) on the thread of context and awaits it from the current
// thread, e.g. to reach objects that live on the GUI thread. Throws what f throws, or WorkDropped.
template<typename F>
QCoro::Task<ThreadHopDetail::ResultOf<F>> callOn(QObject *context, F f)
{
    using R = ThreadHopDetail::ResultOf<F>;
    QFuture<R> future = startOn(context, std::move(f));
    co_await ThreadHopDetail::finishedWithin(future, std::chrono::milliseconds(-1));
    if constexpr (std::is_void_v<R>) {
        ThreadHopDetail::outcome(future);
        co_return;
    } else {
        co_return ThreadHopDetail::outcome(future);
    }
}
