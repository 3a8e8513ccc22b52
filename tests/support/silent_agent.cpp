#include "silent_agent.h"

#include <QFile>
#include <QLocalSocket>

#ifndef _WIN32
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#endif

namespace {

#ifndef _WIN32

// A listener that nobody accepts on: connections complete in the kernel and wait in its queue.
int listenWithoutAccepting(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address{};
    if (name.size() >= qsizetype(sizeof(address.sun_path)))
        return -1;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0)
        return -1;
    if (::bind(listener, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) != 0
        || ::listen(listener, 16) != 0) {
        ::close(listener);
        return -1;
    }
    return listener;
}

void closeSocket(int socket)
{
    ::close(socket);
}

#endif

} // namespace

SilentAgent::SilentAgent(Kind kind, const QString &socketPath) : m_path(socketPath)
{
    if (kind == Kind::NeverAccepts) {
#ifdef _WIN32
        // A named pipe's connections wait on its server, which Qt's takes at once: a server that is never asked
        // for them leaves them waiting, as a stopped agent's would.
        m_server.listen(socketPath);
#else
        m_unacceptingSocket = listenWithoutAccepting(socketPath);
#endif
        return;
    }
    QObject::connect(&m_server, &QLocalServer::newConnection, [this] { take(); });
    m_server.listen(socketPath);
}

SilentAgent::~SilentAgent()
{
    QObject::disconnect(&m_server, nullptr, nullptr, nullptr);
#ifndef _WIN32
    if (m_unacceptingSocket >= 0) {
        closeSocket(m_unacceptingSocket);
        QFile::remove(m_path);
    }
#endif
}

bool SilentAgent::isListening() const
{
    return m_unacceptingSocket >= 0 || m_server.isListening();
}

void SilentAgent::take()
{
    while (QLocalSocket *connection = m_server.nextPendingConnection()) {
        connection->setParent(nullptr);
        QObject::connect(connection, &QLocalSocket::readyRead, connection, [connection] { connection->readAll(); });
        m_taken.emplace_back(connection);
    }
}
