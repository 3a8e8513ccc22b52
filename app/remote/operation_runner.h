#pragma once

// How every remote operation of the service runs: on the network thread, on the shared connection, with a
// time limit per attempt and one retry on a new connection. Included by the files that define operations.

#include "app/remote/remote_errors.h"
#include "app/remote/remote_session.h"
#include "channel/link_failures.h"
#include "app/remote/sftp_browser_service.h"
#include "async/thread_hop.h"
#include "sftp/sftp_errors.h"
#include "ssh/network_thread.h"

#include <QPointer>

// An operation whose service was destroyed while it waited.
inline SftpConnectionException serviceGone()
{
    return SftpConnectionException(QStringLiteral("Error de conexión: ") + linkFailureText(LinkFailure::ConnectionClosed));
}

template<typename T>
QCoro::Task<T> SftpBrowserService::attempt(std::shared_ptr<RemoteSession> session, Operation<T> operation,
                                           std::chrono::milliseconds limit)
{
    auto run = [session, operation]() { return operation(*session); };
    QFuture<T> result = NetworkThread::start(std::move(run));
    auto outcome = co_await awaitFor(result, limit);
    if (!outcome)
        throw SftpTimeoutError();
    co_return std::move(*outcome);
}

// The one rule of retrying, for every kind of operation: connects when needed and makes one attempt. A refusal by
// the server, an operation given up by its caller and a local file that cannot be written end it; any other
// failure (the time-out included) closes the connection, and the operation runs once more on a new one.
template<typename T, typename Connect, typename Close, typename TryOnce>
QCoro::Task<T> runWithOneRetry(QPointer<SftpBrowserService> self, Connect connect, Close close, TryOnce tryOnce)
{
    std::shared_ptr<RemoteSession> session = co_await connect();
    try {
        T result = co_await tryOnce(session);
        co_return result;
    } catch (const SftpStatusError &) {
        throw;
    } catch (const SftpAbandoned &) {
        throw; // given up by its caller: the connection is sound
    } catch (const LocalFileError &) {
        throw; // the local disk failed, not the link
    } catch (...) {
        // fall through to the second attempt
    }
    if (!self)
        throw serviceGone();
    close(session);
    session = co_await connect();
    T result = co_await tryOnce(session);
    co_return result;
}

// Runs the operation with the time limit for the whole attempt. (The steps are named before the co_await: GCC 12
// mishandles temporaries of a co_await's own expression.)
template<typename T>
QCoro::Task<T> SftpBrowserService::_run(Operation<T> operation)
{
    QPointer<SftpBrowserService> self(this);
    const std::chrono::milliseconds limit = m_timeLimit;
    auto connect = [this] { return _connect(); };
    auto close = [this](const std::shared_ptr<RemoteSession> &session) { closeSession(session); };
    auto tryOnce = [this, &operation, limit](std::shared_ptr<RemoteSession> session) {
        return attempt<T>(std::move(session), operation, limit);
    };
    T result = co_await runWithOneRetry<T>(self, connect, close, tryOnce);
    co_return result;
}
