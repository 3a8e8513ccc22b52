#pragma once

#include "app/remote/http/http_request.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QTcpSocket;
class SftpAudioSource;
class SftpAudioStream;
struct AudioRangeResponse;

// One HTTP/1.1 connection of the audio range server: answers its requests one after another, each from the source
// its path names, and writes a body chunk by chunk as the remote reads arrive. Lives on the network thread. When the
// client goes away, the reads of the body being sent stop with it.
class AudioHttpConnection : public QObject
{
    Q_OBJECT

public:
    // Past this, a request head is refused: nothing a player sends comes near it.
    static constexpr qsizetype headLimit = 8 * 1024;
    // Past this much unsent data the connection stops pulling chunks until the client has read some.
    static constexpr qint64 queueLimit = 1024 * 1024;
    // A connection that has not sent a complete request head this long after it opened, or after its last answer,
    // is dropped: a player sends its request at once, and an idle one only holds a descriptor.
    static constexpr std::chrono::seconds headTimeout{5};

    // The source a request path names, if any.
    using SourceLookup = std::function<std::shared_ptr<const SftpAudioSource>(const QByteArray &target)>;

    // Takes the socket over. `host` is the one Host field a request may carry.
    AudioHttpConnection(QTcpSocket *socket, QByteArray host, SourceLookup lookup, QObject *parent = nullptr);
    ~AudioHttpConnection() override;

    // The source whose bytes are being sent; empty between requests.
    const QString &sourceId() const { return m_sourceId; }
    // Waits for a request head with nothing of its own left to send: dropping it loses no answer.
    bool isIdle() const;
    // Has named a published source: it is the player's, not some other process's.
    bool hasServed() const { return m_served; }
    // Drops the connection at once, and with it the reads of the body being sent.
    void abort();

signals:
    // The connection has ended, its reads stopped; the object goes right after. `sourceId` names the source whose
    // bytes it was sending, if any.
    void closed(const QString &sourceId);

private:
    void finish();
    void tearDown();
    void stopBody();
    void readRequests();
    void answer(const QByteArray &head);
    void refuse(int status);
    void respond(const SftpAudioSource &source, const std::optional<QByteArray> &rangeField);
    void refuseRange(qint64 length);
    void sendBody(AudioRangeResponse response);
    void pumpAgainOnceDrained();
    static QCoro::Task<void> pump(QPointer<AudioHttpConnection> self, std::shared_ptr<SftpAudioStream> stream,
                                  quint64 body);
    bool deliver(std::optional<QByteArray> chunk, bool failed);
    void endBody();

    QTcpSocket *m_socket;
    const QByteArray m_host;
    const SourceLookup m_lookup;
    QByteArray m_input;
    QTimer m_headTimer;
    std::shared_ptr<SftpAudioStream> m_stream;
    QString m_sourceId;
    qint64 m_remaining = 0;
    // Counts the bodies sent, so that the pump of a body that has ended stops.
    quint64 m_body = 0;
    bool m_keepAlive = true;
    bool m_served = false;
    bool m_pumping = false;
    bool m_finishing = false;
    bool m_closed = false;
};
