#pragma once

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QUrl>

#include <memory>

class SftpAudioSource;

// The loopback HTTP server from which the audio player fetches its sources by byte ranges: each published
// source is served at one path made of its unguessable id, to 127.0.0.1 only. The one server lives on the
// network thread, so that a player that blocks the thread calling it while it waits for bytes never waits on
// itself. Any local process can connect, so connections are capped: past the cap the oldest idle one makes room,
// or, when all are busy sending, the new one is closed at once; and each connection goes when it has sent no
// complete request head for a few seconds.
class AudioRangeServer : public QObject
{
    Q_OBJECT

public:
    // More connections than a player ever holds at once: it opens one per seek and closes the one before.
    static constexpr int connectionLimit = 16;

    // The address at which the player fetches the source. The server starts listening on first use. From any
    // thread with an event loop. Fails, and the server never holds the source, when it was withdrawn before its
    // publication reached the server.
    static QCoro::Task<QUrl> publish(std::shared_ptr<const SftpAudioSource> source);
    // Forgets the source and drops the connections sending its bytes; a publication of it that reaches the server
    // later does nothing. From any thread.
    static void withdraw(const SftpAudioSource &source);

    // The one server, made on first use; on the network thread only.
    static AudioRangeServer *instance();
    // The connections being served now; on the network thread only.
    int openConnections() const { return m_connections; }

signals:
    // One HTTP connection has ended, and with it the reads of the body it was sending from that source, if any.
    void connectionClosed(const QString &sourceId);
    // A connection past the cap was closed as soon as it came, every other one being busy.
    void connectionRefused();

private:
    explicit AudioRangeServer(QObject *parent);

    QUrl add(std::shared_ptr<const SftpAudioSource> source);
    void remove(const QString &id);
    bool makeRoom();
    void accept();
    QByteArray host() const;

    QTcpServer m_listener;
    QHash<QString, std::shared_ptr<const SftpAudioSource>> m_sources;
    int m_connections = 0;
};
