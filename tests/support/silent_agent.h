#pragma once

#include <QLocalServer>
#include <QString>

#include <memory>
#include <vector>

class QLocalSocket;

// A Unix socket (on Windows a named pipe) where an SSH agent would listen, that SSH_AUTH_SOCK can name, on which no
// agent ever answers: NeverAccepts listens and leaves every connection waiting in its queue (as a stopped agent
// process does);
// AcceptsSilently takes every connection and what comes over it, and never answers (as an agent waiting for a
// person's confirmation, or a wedged one). Driven by the event loop of the thread it lives on.
class SilentAgent
{
public:
    enum class Kind { NeverAccepts, AcceptsSilently };

    SilentAgent(Kind kind, const QString &socketPath);
    ~SilentAgent();
    SilentAgent(const SilentAgent &) = delete;
    SilentAgent &operator=(const SilentAgent &) = delete;

    bool isListening() const;
    // AcceptsSilently: the connections taken so far.
    int connections() const { return int(m_taken.size()); }

private:
    void take();

    QString m_path;
    int m_unacceptingSocket = -1;
    QLocalServer m_server;
    std::vector<std::unique_ptr<QLocalSocket>> m_taken;
};
