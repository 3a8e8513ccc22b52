#pragma once

#include "sftp/sftp_reply.h"

#include <coroutine>
#include <exception>
#include <memory>
#include <variant>

// The outcome of one request: filled in by the transport, awaited by at most one coroutine.
class SftpReplyState
{
public:
    bool isDone() const { return !std::holds_alternative<std::monostate>(m_outcome); }
    bool hasFailed() const { return std::holds_alternative<std::exception_ptr>(m_outcome); }
    void complete(SftpReply reply) { m_outcome = std::move(reply); }
    // Also replaces a reply that was not handed over yet.
    void fail(std::exception_ptr error) { m_outcome = std::move(error); }
    void setWaiter(std::coroutine_handle<> waiter) { m_waiter = waiter; }

    void resumeWaiter()
    {
        if (auto waiter = std::exchange(m_waiter, {}))
            waiter.resume();
    }

    SftpReply take()
    {
        if (auto *error = std::get_if<std::exception_ptr>(&m_outcome))
            std::rethrow_exception(*error);
        return std::move(std::get<SftpReply>(m_outcome));
    }

private:
    std::variant<std::monostate, SftpReply, std::exception_ptr> m_outcome;
    std::coroutine_handle<> m_waiter;
};

// What a request returns: `co_await` it for the reply, or drop it to discard the reply when it comes.
class SftpReplyFuture
{
public:
    explicit SftpReplyFuture(std::shared_ptr<SftpReplyState> state)
        : m_state(std::move(state))
    {
    }

    // The reply (or failure) is here, and awaiting it will not suspend.
    bool isReady() const { return m_state->isDone(); }

    bool await_ready() const noexcept { return m_state->isDone(); }
    void await_suspend(std::coroutine_handle<> waiter) const { m_state->setWaiter(waiter); }
    SftpReply await_resume() const { return m_state->take(); }

private:
    std::shared_ptr<SftpReplyState> m_state;
};
