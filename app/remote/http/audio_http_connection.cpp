#include "app/remote/http/audio_http_connection.h"

#include "app/remote/http/http_response.h"
#include "app/remote/sftp_audio_source.h"

#include <QTcpSocket>

AudioHttpConnection::AudioHttpConnection(QTcpSocket *socket, QByteArray host, SourceLookup lookup, QObject *parent)
    : QObject(parent)
    , m_socket(socket)
    , m_host(std::move(host))
    , m_lookup(std::move(lookup))
{
    m_socket->setParent(this);
    // Unread requests stay in the kernel's buffer while a body is being sent, not in ours.
    m_socket->setReadBufferSize(headLimit);
    connect(m_socket, &QTcpSocket::readyRead, this, &AudioHttpConnection::readRequests);
    connect(m_socket, &QTcpSocket::bytesWritten, this, &AudioHttpConnection::pumpAgainOnceDrained);
    connect(m_socket, &QTcpSocket::disconnected, this, &AudioHttpConnection::tearDown);
    connect(m_socket, &QTcpSocket::errorOccurred, this, &AudioHttpConnection::abort);
    m_headTimer.setSingleShot(true);
    m_headTimer.setInterval(headTimeout);
    connect(&m_headTimer, &QTimer::timeout, this, &AudioHttpConnection::abort);
    m_headTimer.start();
}

AudioHttpConnection::~AudioHttpConnection()
{
    if (m_stream)
        m_stream->cancel();
}

bool AudioHttpConnection::isIdle() const
{
    return !m_closed && !m_stream && m_socket->bytesToWrite() == 0;
}

void AudioHttpConnection::abort()
{
    m_socket->abort();
    tearDown();
}

// Sends what is queued, then ends the connection; the socket's own end tears it down.
void AudioHttpConnection::finish()
{
    m_finishing = true;
    // A client that never reads the last answer does not keep the connection either.
    m_headTimer.start();
    stopBody();
    // Closing with unread bytes would reset the connection, and the client could lose the answer.
    m_socket->readAll();
    m_socket->disconnectFromHost();
}

void AudioHttpConnection::tearDown()
{
    if (m_closed)
        return;
    m_closed = true;
    m_headTimer.stop();
    const QString sourceId = m_sourceId;
    stopBody();
    emit closed(sourceId);
    deleteLater();
}

void AudioHttpConnection::stopBody()
{
    ++m_body;
    if (m_stream)
        m_stream->cancel();
    m_stream.reset();
    m_sourceId.clear();
    m_pumping = false;
}

// Requests are taken one at a time: the next is read only once the answer to the last has been written.
void AudioHttpConnection::readRequests()
{
    if (m_finishing)
        m_socket->readAll();
    if (m_stream || m_finishing || m_closed)
        return;
    m_input += m_socket->readAll();
    const qsizetype end = m_input.indexOf("\r\n\r\n");
    if (end < 0 || end > headLimit) {
        if (m_input.size() > headLimit)
            refuse(431);
        return;
    }
    const QByteArray head = m_input.first(end);
    m_input.remove(0, end + 4);
    m_headTimer.stop();
    answer(head);
}

void AudioHttpConnection::answer(const QByteArray &head)
{
    const std::optional<HttpRequestHead> request = parseRequestHead(head);
    if (!request || request->fields.value("host") != m_host)
        return refuse(400);
    // A body would be taken for the next request.
    if (request->fields.contains("transfer-encoding") || request->fields.value("content-length", "0") != "0")
        return refuse(400);
    if (request->method != "GET")
        return refuse(405);
    const std::shared_ptr<const SftpAudioSource> source = m_lookup(request->target);
    if (!source)
        return refuse(404);
    m_served = true;
    m_keepAlive = request->keepsAlive();
    // A range in a unit other than bytes is ignored, as HTTP asks: the answer is the whole file.
    const auto range = request->fields.find("range");
    const bool byteRange = range != request->fields.cend() && namesByteRanges(*range);
    respond(*source, byteRange ? std::optional<QByteArray>(*range) : std::nullopt);
}

void AudioHttpConnection::refuse(int status)
{
    m_socket->write(refusalHead(status));
    finish();
}

void AudioHttpConnection::respond(const SftpAudioSource &source, const std::optional<QByteArray> &rangeField)
{
    std::optional<AudioRangeResponse> response;
    if (!rangeField) {
        response = source.request();
    } else if (const std::optional<ByteRange> range = parseRangeField(*rangeField, source.length())) {
        response = source.request(range->start, range->end);
    }
    if (!response || (rangeField && response->contentLength == 0))
        return refuseRange(source.length());
    HttpFields fields{{"Content-Type", response->contentType.toUtf8()},
                      {"Content-Length", QByteArray::number(response->contentLength)},
                      {"Accept-Ranges", "bytes"}};
    if (rangeField) {
        const qint64 last = response->offset + response->contentLength - 1;
        fields.emplaceBack("Content-Range", "bytes " + QByteArray::number(response->offset) + '-'
                                                + QByteArray::number(last) + '/' + QByteArray::number(source.length()));
    }
    if (!m_keepAlive)
        fields.emplaceBack("Connection", "close");
    m_socket->write(responseHead(rangeField ? 206 : 200, fields));
    m_sourceId = source.id();
    sendBody(std::move(*response));
}

void AudioHttpConnection::refuseRange(qint64 length)
{
    HttpFields fields{{"Content-Range", "bytes */" + QByteArray::number(length)}, {"Content-Length", "0"}};
    if (!m_keepAlive)
        fields.emplaceBack("Connection", "close");
    m_socket->write(responseHead(416, fields));
    endBody();
}

void AudioHttpConnection::sendBody(AudioRangeResponse response)
{
    m_remaining = response.contentLength;
    if (m_remaining == 0)
        return endBody();
    m_stream = std::move(response.stream);
    m_pumping = true;
    pump(this, m_stream, m_body);
}

void AudioHttpConnection::pumpAgainOnceDrained()
{
    if (!m_stream || m_pumping || m_socket->bytesToWrite() > queueLimit)
        return;
    m_pumping = true;
    pump(this, m_stream, m_body);
}

// Pulls chunks until the body is complete or the socket's queue is full; a stream that failed or ended early
// leaves the body short, which only dropping the connection can tell the client.
QCoro::Task<void> AudioHttpConnection::pump(QPointer<AudioHttpConnection> self, std::shared_ptr<SftpAudioStream> stream,
                                            quint64 body)
{
    for (;;) {
        std::optional<QByteArray> chunk;
        bool failed = false;
        try {
            chunk = co_await stream->next();
        } catch (...) {
            failed = true;
        }
        if (!self || self->m_body != body)
            co_return;
        if (!self->deliver(std::move(chunk), failed))
            co_return;
    }
}

// Whether to pull the next chunk at once.
bool AudioHttpConnection::deliver(std::optional<QByteArray> chunk, bool failed)
{
    if (failed || !chunk) {
        abort();
        return false;
    }
    const qint64 size = std::min<qint64>(chunk->size(), m_remaining);
    m_socket->write(chunk->constData(), size);
    m_remaining -= size;
    if (m_remaining == 0) {
        endBody();
        return false;
    }
    if (m_socket->bytesToWrite() > queueLimit) {
        m_pumping = false;
        return false;
    }
    return true;
}

void AudioHttpConnection::endBody()
{
    stopBody();
    if (!m_keepAlive)
        return finish();
    m_headTimer.start();
    // Later, not from inside the pump: a client with many requests queued would otherwise nest one answer in another.
    QTimer::singleShot(0, this, &AudioHttpConnection::readRequests);
}
