#include "ssh/ssh_connection.h"
#include "channel/link_failures.h"

#include <libssh/libssh.h>

// Password authentication: "none" first to learn the server's methods, then "password"; a server that offers only
// keyboard-interactive gets the password as the answer to each of its prompts.
QCoro::Task<void> SshConnection::authenticate(QString password)
{
    ssh_session session = m_session.get();
    const LibsshStep tryNone = [session] { return ssh_userauth_none(session, nullptr); };
    const int withoutCredentials = co_await untilAuthAnswered(tryNone);
    if (withoutCredentials == SSH_AUTH_SUCCESS)
        co_return;
    const int methods = ssh_userauth_list(session, nullptr);
    if (methods & SSH_AUTH_METHOD_PASSWORD) {
        const QByteArray secret = password.toUtf8();
        const LibsshStep tryPassword = [session, &secret] {
            return ssh_userauth_password(session, nullptr, secret.constData());
        };
        const int result = co_await untilAuthAnswered(tryPassword);
        if (result == SSH_AUTH_SUCCESS)
            co_return;
    } else if (methods & SSH_AUTH_METHOD_INTERACTIVE) {
        const bool accepted = co_await authenticateByKeyboard(password);
        if (accepted)
            co_return;
    }
    throw SshError(SshError::Kind::Authentication, linkFailureText(LinkFailure::CredentialsRefused));
}

QCoro::Task<bool> SshConnection::authenticateByKeyboard(QString password)
{
    ssh_session session = m_session.get();
    const QByteArray answer = password.toUtf8();
    const LibsshStep nextRound = [session] { return ssh_userauth_kbdint(session, nullptr, nullptr); };
    int result = co_await untilAuthAnswered(nextRound);
    while (result == SSH_AUTH_INFO) {
        const int prompts = ssh_userauth_kbdint_getnprompts(session);
        for (int prompt = 0; prompt < prompts; ++prompt) {
            if (ssh_userauth_kbdint_setanswer(session, static_cast<unsigned>(prompt), answer.constData()) < 0)
                throw libsshFailure();
        }
        result = co_await untilAuthAnswered(nextRound);
    }
    co_return result == SSH_AUTH_SUCCESS;
}

// Repeats one libssh authentication call until the server has answered it.
QCoro::Task<int> SshConnection::untilAuthAnswered(const LibsshStep &step)
{
    for (;;) {
        const int result = callLibssh(step);
        // libssh may still ask to be called again when the connection has just ended under it.
        if (result == SSH_AUTH_ERROR || (result == SSH_AUTH_AGAIN && sessionEnded()))
            throw authenticationFailure();
        if (result != SSH_AUTH_AGAIN)
            co_return result;
        co_await waitForSocket();
    }
}

// A connection that ended during authentication counts as a failed authentication, like a rejection: servers may
// end it after refusing the password without a word, and libssh tells that from a lost socket only by its text.
SshError SshConnection::authenticationFailure() const
{
    if (sessionEnded())
        return SshError(SshError::Kind::Authentication,
                        linkFailureText(LinkFailure::ClosedDuringLogin));
    return libsshFailure();
}
