#include "ssh/ssh_connection.h"
#include "channel/link_failures.h"

#include "ssh/ssh_agent.h"
#include "ssh/private_key.h"

#include <QFutureWatcher>

#include <libssh/libssh.h>

namespace {

// The signature algorithms a key may sign the login with: RSA keys sign with SHA-2 only, never ssh-rsa's SHA-1,
// which current OpenSSH servers refuse.
const char *const keySignatureAlgorithms = "ssh-ed25519,ecdsa-sha2-nistp521,ecdsa-sha2-nistp384,ecdsa-sha2-nistp256,"
                                           "rsa-sha2-512,rsa-sha2-256";

} // namespace

// What the login tried so far, and what went wrong on this side, for the one failure the user is shown.
struct SshConnection::LoginAttempts
{
    bool agentTried = false;
    bool keyFileTried = false;
    bool passwordTried = false; // the password, or keyboard-interactive answered with it, was sent
    bool keyOffered = false;    // a key, the file's or the agent's, was offered to the server
    bool keyAccepted = false;   // the server took a key and asked for more (publickey,password)
    int lastOffered = 0;        // the methods the server offered last
    bool keyWanted = false;     // a key file or the agent was chosen
    bool passwordGiven = false;
    std::optional<SshError> keyFileProblem;
    std::optional<SshError> agentProblem;

    // The next method to try, in the order agent, key file, password, as far as the server offers each one and
    // each only once.
    std::optional<LoginMethod> next(int offered, const SshEndpoint &endpoint) const
    {
        const bool publicKey = offered & SSH_AUTH_METHOD_PUBLICKEY;
        if (endpoint.useAgent && !agentTried && publicKey)
            return LoginMethod::Agent;
        if (endpoint.keyFile && !keyFileTried && publicKey)
            return LoginMethod::KeyFile;
        if (endpoint.password.isEmpty() || passwordTried)
            return std::nullopt;
        if (offered & SSH_AUTH_METHOD_PASSWORD)
            return LoginMethod::Password;
        if (offered & SSH_AUTH_METHOD_INTERACTIVE)
            return LoginMethod::KeyboardInteractive;
        return std::nullopt;
    }

    // Nothing got in. A key file or agent that could not be used explains it best; then what the server refused.
    SshError failure() const
    {
        if (keyFileProblem)
            return *keyFileProblem;
        if (agentProblem)
            return *agentProblem;
        if (keyAccepted && !passwordTried)
            return SshError(SshError::Kind::PasswordNeededToo, linkFailureText(LinkFailure::PasswordNeededToo));
        if (keyOffered && !passwordTried)
            return SshError(SshError::Kind::KeyRefused, linkFailureText(LinkFailure::KeysRefused));
        if (!keyOffered && !passwordTried)
            return nothingTriedFailure();
        return SshError(SshError::Kind::Authentication, linkFailureText(LinkFailure::CredentialsRefused));
    }

    // Nothing of the user's was sent: the server offered none of the ways chosen.
    SshError nothingTriedFailure() const
    {
        const bool keys = lastOffered & SSH_AUTH_METHOD_PUBLICKEY;
        const bool password = lastOffered & (SSH_AUTH_METHOD_PASSWORD | SSH_AUTH_METHOD_INTERACTIVE);
        if (keyWanted && !keys && !(passwordGiven && password))
            return SshError(SshError::Kind::KeysNotAccepted, linkFailureText(LinkFailure::KeysNotOffered));
        if (passwordGiven && !password && keys)
            return SshError(SshError::Kind::KeysOnly, linkFailureText(LinkFailure::KeysOnly));
        return SshError(SshError::Kind::Authentication, linkFailureText(LinkFailure::CredentialsRefused));
    }
};

// "none" first, to learn the server's methods; then each method the server offers, in our order, until it lets the
// user in. A server that asks for two methods in a row (publickey,password) answers the first with a partial
// success and offers the second.
QCoro::Task<void> SshConnection::authenticate(SshEndpoint endpoint)
{
    if (ssh_options_set(m_session.get(), SSH_OPTIONS_PUBLICKEY_ACCEPTED_TYPES, keySignatureAlgorithms) < 0)
        throw libsshFailure();
    LoginAttempts attempts;
    attempts.keyWanted = endpoint.keyFile || endpoint.useAgent;
    attempts.passwordGiven = !endpoint.password.isEmpty();
    try {
        co_await tryMethods(endpoint, attempts);
        co_return;
    } catch (const SshError &error) {
        // A connection that ended during authentication counts as a refusal, like every method rejected: servers
        // may end it after refusing a password without a word. One that ended for too many attempts says so.
        if (error.kind != SshError::Kind::Authentication)
            throw;
    }
    if (endedForTooManyAttempts())
        throw SshError(SshError::Kind::TooManyAttempts, QString::fromUtf8(ssh_get_error(m_session.get())));
    throw attempts.failure();
}

QCoro::Task<void> SshConnection::tryMethods(const SshEndpoint &endpoint, LoginAttempts &attempts)
{
    ssh_session session = m_session.get();
    const LibsshStep tryNone = [session] { return ssh_userauth_none(session, nullptr); };
    int result = co_await untilAuthAnswered(tryNone);
    while (result != SSH_AUTH_SUCCESS) {
        attempts.lastOffered = ssh_userauth_list(session, nullptr);
        const std::optional<LoginMethod> method = attempts.next(attempts.lastOffered, endpoint);
        if (!method)
            throw attempts.failure();
        result = co_await tryMethod(*method, endpoint, attempts);
    }
}

QCoro::Task<int> SshConnection::tryMethod(LoginMethod method, const SshEndpoint &endpoint, LoginAttempts &attempts)
{
    int result = SSH_AUTH_DENIED;
    if (method == LoginMethod::Agent) {
        attempts.agentTried = true;
        result = co_await tryAgent(attempts);
    } else if (method == LoginMethod::KeyFile) {
        attempts.keyFileTried = true;
        result = co_await tryKeyFile(attempts);
    } else if (method == LoginMethod::Password) {
        attempts.passwordTried = true;
        result = co_await tryPassword(endpoint.password);
    } else {
        attempts.passwordTried = true;
        result = co_await authenticateByKeyboard(endpoint.password);
    }
    co_return result;
}

// An agent that cannot be used is passed over like a refusal; its reason is shown only if nothing got in.
QCoro::Task<int> SshConnection::tryAgent(LoginAttempts &attempts)
{
    try {
        const int result = co_await loginWithAgent(attempts.keyOffered);
        co_return result;
    } catch (const SshError &problem) {
        if (problem.kind != SshError::Kind::AgentUnavailable)
            throw;
        attempts.agentProblem = problem;
    }
    co_return SSH_AUTH_DENIED;
}

// Waits for the key file's load, which started with the connection, on a worker thread; a connection that ends
// meanwhile stops the wait.
QCoro::Task<void> SshConnection::awaitKeyFile(QFuture<LoadedKey> loading)
{
    QFutureWatcher<LoadedKey> watcher;
    WakeList woken;
    QObject::connect(&watcher, &QFutureWatcherBase::finished, [&woken] { woken.wakeAll(); });
    QObject::connect(this, &SshConnection::closed, &watcher, [&woken] { woken.wakeAll(); });
    watcher.setFuture(loading);
    while (!loading.isFinished()) {
        throwIfClosed();
        co_await woken.next();
    }
    throwIfClosed();
    if (loading.resultCount() > 0)
        m_keyFile = loading.result();
}

// A key file that cannot be read or opened is passed over like a refusal; its error is shown only if nothing got in.
QCoro::Task<int> SshConnection::tryKeyFile(LoginAttempts &attempts)
{
    const LoadedKey loaded = std::exchange(m_keyFile, {});
    if (loaded.problem)
        attempts.keyFileProblem = loaded.problem;
    const std::shared_ptr<ssh_key_struct> key = loaded.key;
    if (!key)
        co_return SSH_AUTH_DENIED;
    attempts.keyOffered = true;
    ssh_session session = m_session.get();
    const LibsshStep offerKey = [session, key] { return ssh_userauth_publickey(session, nullptr, key.get()); };
    const int result = co_await untilAuthAnswered(offerKey);
    if (result == SSH_AUTH_PARTIAL)
        attempts.keyAccepted = true;
    co_return result;
}

QCoro::Task<int> SshConnection::tryPassword(const QString &password)
{
    ssh_session session = m_session.get();
    const QByteArray secret = password.toUtf8();
    const LibsshStep sendPassword = [session, &secret] {
        return ssh_userauth_password(session, nullptr, secret.constData());
    };
    const int result = co_await untilAuthAnswered(sendPassword);
    co_return result;
}

// A server that offers only keyboard-interactive gets the password as the answer to each of its prompts.
QCoro::Task<int> SshConnection::authenticateByKeyboard(const QString &password)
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
    co_return result;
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

// OpenSSH ends the connection with "Too many authentication failures" once MaxAuthTries is reached; the protocol's
// own reason code for it is 14 (no more authentication methods available).
bool SshConnection::endedForTooManyAttempts() const
{
    const QString error = QString::fromUtf8(ssh_get_error(m_session.get()));
    return error.contains(QLatin1String("Too many authentication failures"), Qt::CaseInsensitive)
        || error.contains(QLatin1String("SSH_MSG_DISCONNECT: 14:"));
}
