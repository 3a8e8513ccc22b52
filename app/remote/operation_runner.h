#pragma once

// How every remote operation of the service runs: on the network thread, on the shared connection, with a
// time limit per attempt and one retry on a new connection. Included by the files that define operations.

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

// Connects when needed and runs the operation with the time limit. A failure that is not a refusal by
// the server closes the connection, and the operation runs once more on a new one.
template<typename T>
QCoro::Task<T> SftpBrowserService::_run(Operation<T> operation)
{
    QPointer<SftpBrowserService> self(this);
    const std::chrono::milliseconds limit = m_timeLimit;
    std::shared_ptr<RemoteSession> session = co_await _connect();
    try {
        T result = co_await attempt<T>(session, operation, limit);
        co_return result;
    } catch (const SftpStatusError &) {
        throw;
    } catch (const SftpAbandoned &) {
        throw; // given up by its caller: the connection is sound
    } catch (...) {
        // fall through to the second attempt
    }
    if (!self)
        throw serviceGone();
    closeSession(session);
    session = co_await _connect();
    T result = co_await attempt<T>(session, operation, limit);
    co_return result;
}
