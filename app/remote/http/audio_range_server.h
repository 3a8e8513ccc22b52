#pragma once

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QUrl>

#include <memory>

class AudioHttpConnection;
class SftpAudioSource;

// The loopback HTTP server from which the audio player fetches its sources by byte ranges: each published
// source is served at one path made of its unguessable id, to 127.0.0.1 only. The one server lives on the
// network thread, so that a player that blocks the thread calling it while it waits for bytes never waits on
// itself. A source is sent on one connection at a time: the player asks again only once it has moved on (a seek,
// say), so a body still being sent when a newer request for its source arrives is ended at once, which lets the
// player's abandoned fetch give up instead of waiting for bytes it will throw away.
class AudioRangeServer : public QObject
{
    Q_OBJECT

public:
    // The address at which the player fetches the source. The server starts listening on first use. From any
    // thread with an event loop. Fails, and the server never holds the source, when it was withdrawn before its
    // publication reached the server.
    static QCoro::Task<QUrl> publish(std::shared_ptr<const SftpAudioSource> source);
    // Forgets the source and drops the connections sending its bytes; a publication of it that reaches the server
    // later does nothing. From any thread.
    static void withdraw(const SftpAudioSource &source);

    // The one server, made on first use; on the network thread only.
    static AudioRangeServer *instance();

signals:
    // One HTTP connection has ended, and with it the reads of the body it was sending from that source, if any.
    void connectionClosed(const QString &sourceId);

private:
    explicit AudioRangeServer(QObject *parent);

    QUrl add(std::shared_ptr<const SftpAudioSource> source);
    void remove(const QString &id);
    void endSupersededBodies(const AudioHttpConnection *newest, const QString &sourceId);
    void accept();
    QByteArray host() const;

    QTcpServer m_listener;
    QHash<QString, std::shared_ptr<const SftpAudioSource>> m_sources;
};
