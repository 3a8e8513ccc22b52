#pragma once

// How whole-file reads run: like every operation (operation_runner.h), except that a read that keeps moving is never
// cut off. On a slow link a large file takes minutes, so an attempt ends with the time-out only when the limit passes
// without a byte of the read arriving. Included by the files that define reads.

#include "app/remote/operation_runner.h"
#include "app/remote/read_attempt.h"

#include <algorithm>

namespace ReadRunnerDetail {

// How often the waiting side looks at the read: its progress is told at most this often, and a cancel is seen
// within it.
inline constexpr std::chrono::milliseconds lookInterval{100};
// Giving an attempt up is one step on the network thread, which never blocks; this only guards against a thread
// that has stopped.
inline constexpr std::chrono::seconds abandonLimit{5};

// Gives the attempt up on the network thread and waits until it has been, so that nothing of it touches the local
// file or the read's state afterwards.
inline QCoro::Task<void> abandon(std::shared_ptr<ReadAttempt> attempt)
{
    auto giveUp = [attempt] { attempt->abandon(); };
    try {
        co_await awaitFor(NetworkThread::start(std::move(giveUp)), abandonLimit);
    } catch (const WorkDropped &) {
        // the thread had stopped, and the attempt with it
    }
}

// Tells the read's progress when it changed since it was last told.
class ProgressTeller
{
public:
    ProgressTeller(SftpBrowserService::ReadProgress progress, QPointer<SftpBrowserService> service)
        : m_progress(std::move(progress)), m_service(std::move(service))
    {
    }
    // Nothing before the first bytes: until then the read's size is not known either.
    void tell(const ReadAttempt &attempt)
    {
        if (attempt.received() != m_told)
            tellNow(attempt);
    }
    // The end of the read, told once even for an empty file.
    void tellEnd(const ReadAttempt &attempt)
    {
        if (attempt.received() != m_told || !m_toldAny)
            tellNow(attempt);
    }

private:
    void tellNow(const ReadAttempt &attempt)
    {
        if (!m_progress || !m_service)
            return;
        m_told = attempt.received();
        m_toldAny = true;
        m_progress(m_told, attempt.total());
    }

    SftpBrowserService::ReadProgress m_progress;
    QPointer<SftpBrowserService> m_service; // a read that outlives its service tells nobody
    qint64 m_told = 0;
    bool m_toldAny = false;
};

} // namespace ReadRunnerDetail

template<typename T>
QCoro::Task<T> SftpBrowserService::attemptRead(std::shared_ptr<RemoteSession> session, ReadOperation<T> operation,
                                               std::chrono::milliseconds limit, ReadProgress progress,
                                               std::stop_token cancel, QPointer<SftpBrowserService> self)
{
    using namespace ReadRunnerDetail;
    if (cancel.stop_requested())
        throw SftpAbandoned();
    auto attempt = std::make_shared<ReadAttempt>();
    auto run = [session, operation, attempt]() { return operation(*session, attempt); };
    QFuture<T> result = NetworkThread::start(std::move(run));
    ProgressTeller teller(std::move(progress), std::move(self));
    for (;;) {
        const std::chrono::milliseconds left = limit - attempt->silence();
        if (left <= std::chrono::milliseconds(0)) {
            co_await abandon(attempt);
            throw SftpTimeoutError();
        }
        auto outcome = co_await awaitFor(result, std::min(left, lookInterval));
        if (outcome) {
            teller.tellEnd(*attempt);
            co_return std::move(*outcome);
        }
        if (cancel.stop_requested()) {
            co_await abandon(attempt);
            throw SftpAbandoned();
        }
        teller.tell(*attempt);
    }
}

// Reads retry as every operation does (runWithOneRetry); the second attempt starts again from the first byte.
template<typename T>
QCoro::Task<T> SftpBrowserService::_runRead(ReadOperation<T> operation, ReadProgress progress,
                                            std::stop_token cancel)
{
    QPointer<SftpBrowserService> self(this);
    const std::chrono::milliseconds limit = m_timeLimit;
    auto connect = [this] { return _connect(); };
    auto close = [this](const std::shared_ptr<RemoteSession> &session) { closeSession(session); };
    auto tryOnce = [this, &operation, &progress, &cancel, &self, limit](std::shared_ptr<RemoteSession> session) {
        return attemptRead<T>(std::move(session), operation, limit, progress, cancel, self);
    };
    T result = co_await runWithOneRetry<T>(self, connect, close, tryOnce);
    co_return result;
}
