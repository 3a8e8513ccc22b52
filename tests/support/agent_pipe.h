#pragma once

#include <QLocalServer>
#include <QString>

#include <list>
#include <memory>

class HostProcess;
class QLocalSocket;

// A local server at `address` (a named pipe on Windows) whose every connection is relayed to the Unix socket at
// `unixSocket` on the Linux side, through a HostProcess running unix_socket_relay.py. A Windows test under Wine
// uses it to put a Linux ssh-agent where Windows clients look for an agent. Driven by the event loop of the thread
// it lives on; a connection and its relay end together.
class AgentPipe
{
public:
    AgentPipe(const QString &address, const QString &unixSocket);
    ~AgentPipe();
    AgentPipe(const AgentPipe &) = delete;
    AgentPipe &operator=(const AgentPipe &) = delete;

    bool isListening() const { return m_server.isListening(); }

    // A named pipe's address of the test's own, unique to this process and `name`.
    static QString uniqueAddress(const QString &name);

private:
    struct Relay;
    void take();

    QString m_unixSocket;
    QLocalServer m_server;
    std::list<std::unique_ptr<Relay>> m_relays;
};
