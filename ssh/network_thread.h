#pragma once

#include "async/thread_hop.h"

#include <QMutex>
#include <QObject>
#include <QThread>

// The one thread that runs every network connection, with its own event loop. Started on first use; stopped by
// shutdown(), which also runs when the application object is destroyed.
class NetworkThread
{
public:
    static NetworkThread &instance();
    // Stops the thread and waits for it (call it from another thread); the next use starts a new one. Coroutines
    // still suspended on the thread are abandoned.
    static void shutdown();

    QThread *thread() const;
    // An object living on the network thread.
    QObject *context() const;

    // Runs f() (returning QCoro::Task<R>, or R directly) on the network thread; the future completes with its
    // result or its exception.
    template<typename F>
    static QFuture<ThreadHopDetail::ResultOf<F>> start(F f)
    {
        return startOn(instance().context(), std::move(f));
    }

    NetworkThread(const NetworkThread &) = delete;
    NetworkThread &operator=(const NetworkThread &) = delete;

private:
    NetworkThread() = default;
    ~NetworkThread();

    void ensureRunning() const;
    void stop();

    mutable QMutex m_mutex;
    mutable QThread *m_thread = nullptr;
    mutable QObject *m_context = nullptr;
};

