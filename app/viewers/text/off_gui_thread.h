#pragma once

#include "async/thread_hop.h"

#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <memory>

// Runs f() on Qt's global thread pool and awaits its result, for work on values that would hold the GUI thread
// for more than a frame or two. f must own everything it touches. Rethrows what f throws.
template<typename F>
QCoro::Task<std::invoke_result_t<F &>> offGuiThread(F f)
{
    using R = std::invoke_result_t<F &>;
    auto promise = std::make_shared<QPromise<R>>();
    QFuture<R> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([f = std::move(f), promise]() mutable {
        try {
            promise->addResult(f());
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    auto result = co_await awaitFor(std::move(future), std::chrono::milliseconds(-1));
    co_return std::move(*result);
}
