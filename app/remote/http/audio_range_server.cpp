#include "app/remote/http/audio_range_server.h"

#include "app/remote/http/audio_http_connection.h"
#include "app/remote/sftp_audio_source.h"
#include "ssh/network_thread.h"

#include <QPointer>
#include <QTcpSocket>

#include <stdexcept>

AudioRangeServer::AudioRangeServer(QObject *parent)
    : QObject(parent)
{
    connect(&m_listener, &QTcpServer::newConnection, this, &AudioRangeServer::accept);
}

AudioRangeServer *AudioRangeServer::instance()
{
    // Gone with the network thread's context object when that thread ends; a new thread makes a new server.
    static QPointer<AudioRangeServer> server;
    if (!server)
        server = new AudioRangeServer(NetworkThread::instance().context());
    return server;
}

QCoro::Task<QUrl> AudioRangeServer::publish(std::shared_ptr<const SftpAudioSource> source)
{
    auto add = [source]() { return instance()->add(source); };
    co_return co_await callOn(NetworkThread::instance().context(), std::move(add));
}

void AudioRangeServer::withdraw(const SftpAudioSource &source)
{
    // Marked here, on the caller's thread, so that a publication still on its way sees it whatever the order in
    // which the two reach the server.
    source.markWithdrawn();
    auto remove = [id = source.id()]() { instance()->remove(id); };
    QMetaObject::invokeMethod(NetworkThread::instance().context(), std::move(remove), Qt::QueuedConnection);
}

QUrl AudioRangeServer::add(std::shared_ptr<const SftpAudioSource> source)
{
    if (source->isWithdrawn())
        throw std::runtime_error("the source was withdrawn before it was published");
    if (!m_listener.isListening() && !m_listener.listen(QHostAddress::LocalHost))
        throw std::runtime_error("no local port for the player: " + m_listener.errorString().toStdString());
    const QString id = source->id();
    m_sources.insert(id, std::move(source));
    return QUrl(QStringLiteral("http://") + QString::fromLatin1(host()) + u'/' + id);
}

void AudioRangeServer::remove(const QString &id)
{
    m_sources.remove(id);
    for (AudioHttpConnection *connection : findChildren<AudioHttpConnection *>(Qt::FindDirectChildrenOnly)) {
        if (connection->sourceId() == id)
            connection->abort();
    }
}

// Past the cap, the oldest idle connection gives way to the new one, first among those that never named a source:
// a process that holds idle connections open can never lock the player out, since the player sends its request
// as soon as it connects. Only when every connection is busy sending a body is the new one turned away.
bool AudioRangeServer::makeRoom()
{
    if (m_connections < connectionLimit)
        return true;
    const QList<AudioHttpConnection *> connections = findChildren<AudioHttpConnection *>(Qt::FindDirectChildrenOnly);
    for (const bool served : {false, true}) {
        for (AudioHttpConnection *connection : connections) {
            if (connection->isIdle() && connection->hasServed() == served) {
                connection->abort();
                return true;
            }
        }
    }
    return false;
}

void AudioRangeServer::accept()
{
    while (QTcpSocket *socket = m_listener.nextPendingConnection()) {
        if (!makeRoom()) {
            socket->abort();
            socket->deleteLater();
            emit connectionRefused();
            continue;
        }
        auto lookup = [this](const QByteArray &target) -> std::shared_ptr<const SftpAudioSource> {
            if (!target.startsWith('/'))
                return nullptr;
            return m_sources.value(QString::fromLatin1(target.sliced(1)));
        };
        auto *connection = new AudioHttpConnection(socket, host(), std::move(lookup), this);
        ++m_connections;
        connect(connection, &AudioHttpConnection::closed, this, [this](const QString &sourceId) {
            --m_connections;
            emit connectionClosed(sourceId);
        });
    }
}

QByteArray AudioRangeServer::host() const
{
    return "127.0.0.1:" + QByteArray::number(m_listener.serverPort());
}
