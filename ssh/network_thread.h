#pragma once

#include "async/thread_hop.h"

#include <QMutex>
#include <QObject>
#include <QThread>

#include <functional>
#include <memory>

// The one thread that runs every network connection, with its own event loop. Started on first use; stopped by
// shutdown(), and for good when the application object goes.
class NetworkThread
{
public:
    static NetworkThread &instance();
    // Winds the thread down and waits for it (call it from another thread): the work already queued to it runs,
    // every connection still open on it is closed with its disconnect message, and their sockets get a bounded
    // moment to close cleanly. The next use starts a new thread, unless the application is going away.
    static void shutdown();
    // Whether the calling thread is the network thread winding down: no new connection may start there.
    static bool isWindingDown();
    // Whether the calling thread is the network thread; never starts it.
    static bool isCurrentThread();

    QThread *thread() const;
    // An object living on the network thread.
    QObject *context() const;

    // Runs f() (returning QCoro::Task<R>, or R directly) on the network thread; the future completes with its
    // result or its exception. Once the thread has stopped for good the work is dropped: the future is cancelled.
    template<typename F>
    static QFuture<ThreadHopDetail::ResultOf<F>> start(F f)
    {
        QObject *target = instance().contextIfAllowed();
        if (!target)
            return ThreadHopDetail::dropped<ThreadHopDetail::ResultOf<F>>();
        return startOn(target, std::move(f));
    }

    // Runs f on the network thread later. False, and f is not kept, once the thread has stopped for good. When
    // the thread stops before f ran, f is destroyed without running (with what it captured).
    static bool post(std::function<void()> f);
    // The same, but never starts the thread: false, and f is not kept, when it is not running.
    static bool postIfRunning(std::function<void()> f);

    NetworkThread(const NetworkThread &) = delete;
    NetworkThread &operator=(const NetworkThread &) = delete;

private:
    NetworkThread() = default;
    ~NetworkThread();

    static void shutdownForGood();
    QObject *contextIfAllowed() const;
    bool ensureRunning() const;
    void stop();

    mutable QMutex m_mutex;
    mutable QThread *m_thread = nullptr;
    mutable QObject *m_context = nullptr;
    bool m_stoppedForGood = false;
};

// Deletes an object of the network thread there, from whichever thread lets go of it: at once on that thread,
// later on it from any other. When the thread is not running nothing runs there any more, and the object is
// deleted where it is let go; this never starts the thread.
template<typename T>
void deleteOnNetworkThread(T *object)
{
    if (NetworkThread::isCurrentThread()) {
        delete object;
        return;
    }
    // Owned by the queued call, so that it goes even when the thread stops before the call runs.
    auto owned = std::make_shared<std::unique_ptr<T>>(object);
    if (!NetworkThread::postIfRunning([owned] { owned->reset(); }))
        owned->reset();
}

// A deleter for smart pointers to objects of the network thread.
struct NetworkThreadDeleter
{
    template<typename T>
    void operator()(T *object) const
    {
        deleteOnNetworkThread(object);
    }
};
