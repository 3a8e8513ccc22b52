/*
 * Gives each client of the local server a Python relay process of its own and copies bytes both
 * ways from signal handlers. take() builds the pairs and m_relays owns them until the AgentPipe
 * goes. The handlers hold raw pointers into a Relay, so they must be cut before the relays are
 * destroyed.
 */
#include "agent_pipe.h"

#include "host_process.h"

#include <QCoreApplication>
#include <QLocalSocket>
#include <QUuid>

struct AgentPipe::Relay
{
    std::unique_ptr<QLocalSocket> client;
    std::unique_ptr<HostProcess> linuxSide;
};

AgentPipe::AgentPipe(const QString &address, const QString &unixSocket) : m_unixSocket(unixSocket)
{
    QObject::connect(&m_server, &QLocalServer::newConnection, [this] { take(); });
    m_server.listen(address);
}

AgentPipe::~AgentPipe()
{
    // Closing sockets and ending processes can still emit signals while the members are destroyed,
    // and the handlers would then reach a half-destroyed Relay.
    QObject::disconnect(&m_server, nullptr, nullptr, nullptr);
    for (const std::unique_ptr<Relay> &relay : m_relays) {
        QObject::disconnect(relay->client.get(), nullptr, nullptr, nullptr);
        QObject::disconnect(relay->linuxSide.get(), nullptr, nullptr, nullptr);
    }
}

QString AgentPipe::uniqueAddress(const QString &name)
{
    return QStringLiteral("orvik-test-%1-%2-%3")
        .arg(QCoreApplication::applicationPid())
        .arg(QUuid::createUuid().toString(QUuid::Id128).left(12), name);
}

void AgentPipe::take()
{
    while (QLocalSocket *connection = m_server.nextPendingConnection()) {
        auto relay = std::make_unique<Relay>();
        // The server is the parent of a pending connection; without this both it and the
        // unique_ptr would delete the socket.
        connection->setParent(nullptr);
        relay->client.reset(connection);
        relay->linuxSide = std::make_unique<HostProcess>();
        Relay *raw = relay.get();
        QObject::connect(connection, &QLocalSocket::readyRead, connection,
                         [raw] { raw->linuxSide->write(raw->client->readAll()); });
        // The end of input travels on to the script, and its finish then closes the client's side.
        QObject::connect(connection, &QLocalSocket::disconnected, connection,
                         [raw] { raw->linuxSide->closeWriteChannel(); });
        QObject::connect(raw->linuxSide.get(), &HostProcess::readyReadStandardOutput, raw->linuxSide.get(),
                         [raw] { raw->client->write(raw->linuxSide->readAllStandardOutput()); });
        QObject::connect(raw->linuxSide.get(), &HostProcess::finished, raw->linuxSide.get(),
                         [raw] { raw->client->disconnectFromServer(); });
        relay->linuxSide->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        relay->linuxSide->start(QStringLiteral("/usr/bin/python3"),
                                {QStringLiteral(ORVIK_TEST_SUPPORT_DIR "/unix_socket_relay.py"), m_unixSocket});
        m_relays.push_back(std::move(relay));
        // Bytes that came before readyRead was connected are not announced again, so they are
        // passed on here.
        raw->linuxSide->write(raw->client->readAll());
    }
}
