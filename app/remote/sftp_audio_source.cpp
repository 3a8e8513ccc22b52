/*
 * Opens a remote audio file and serves byte ranges of it as streams. openAudio() gets the size and
 * a handle through the service's runner and wraps them in a source; request() only checks a range
 * and builds a stream, whose first next() starts the reading. Source and streams share the session
 * and the handle, which dispose() closes on the network thread.
 */
#include "app/remote/sftp_audio_source.h"

#include "app/remote/folder_listing.h"
#include "app/remote/operation_runner.h"
#include "channel/link_failures.h"
#include "sftp/sftp_client.h"
#include "sftp/sftp_errors.h"
#include "sftp/sftp_range_reader.h"

#include <QHash>
#include <QUuid>

QString audioContentType(const QString &path)
{
    static const QHash<QString, QString> types = {
        {QStringLiteral("mp3"), QStringLiteral("audio/mpeg")}, {QStringLiteral("m4a"), QStringLiteral("audio/mp4")},
        {QStringLiteral("wav"), QStringLiteral("audio/wav")},  {QStringLiteral("ogg"), QStringLiteral("audio/ogg")},
        {QStringLiteral("oga"), QStringLiteral("audio/ogg")},  {QStringLiteral("flac"), QStringLiteral("audio/flac")},
        {QStringLiteral("aac"), QStringLiteral("audio/aac")},
    };
    // "/a/Song.FLAC" gives "flac"; "/music.d/track" gives "d/track", which is not in the table and
    // so falls back to audio/mpeg.
    const qsizetype dot = path.lastIndexOf(u'.');
    const QString extension = dot < 0 ? QString() : path.mid(dot + 1).toLower();
    return types.value(extension, QStringLiteral("audio/mpeg"));
}

namespace {

QCoro::Task<OpenedAudioFile> openAudioFile(RemoteSession &session, QString path)
{
    SftpClient &client = session.sftp();
    // Asked before opening, so that a failing stat leaves no open handle behind.
    const SftpAttributes attributes = co_await client.stat(path);
    const SftpHandle handle = co_await client.openForReading(path);
    co_return OpenedAudioFile{session.shared_from_this(), handle, sizeOf(attributes)};
}

} // namespace

SftpAudioStream::SftpAudioStream(std::shared_ptr<RemoteSession> session, QByteArray handle, qint64 offset,
                                 qint64 length)
    : m_session(std::move(session))
    , m_handle(std::move(handle))
    , m_offset(offset)
    , m_length(length)
{
}

// Defined here because the unique_ptr member needs the complete SftpRangeReader, which the header
// only declares.
SftpAudioStream::~SftpAudioStream() = default;

QCoro::Task<std::optional<QByteArray>> SftpAudioStream::next()
{
    // The reader is made on the first call, not in the constructor, because request() may build
    // the stream on another thread.
    if (!m_reader) {
        if (!m_session)
            throw SftpError(linkFailureText(LinkFailure::ConnectionClosed));
        m_reader = m_session->sftp().readRange(m_handle, m_offset, m_length);
    }
    std::optional<QByteArray> chunk = co_await m_reader->next();
    co_return chunk;
}

void SftpAudioStream::cancel()
{
    if (m_reader)
        m_reader->cancel();
}

SftpAudioSource::SftpAudioSource(OpenedAudioFile file, QString contentType, const QString &path)
    : m_session(std::move(file.session))
    , m_file(std::move(file.handle))
    , m_length(file.length)
    , m_contentType(std::move(contentType))
    , m_id(QUuid::createUuid().toString(QUuid::WithoutBraces))
    , m_tag(QStringLiteral("orvik-files://") + path)
{
}

std::optional<AudioRangeResponse> SftpAudioSource::request(std::optional<qint64> start,
                                                          std::optional<qint64> end) const
{
    const qint64 first = start.value_or(0);
    // The stream would end with the file anyway; announcing more would promise bytes that never come.
    const qint64 last = std::min(end.value_or(m_length), m_length);
    // With a length of 1000, 200 to 5000 is clamped to 800 bytes, a start of 1000 gives an empty
    // range, and 300 to 200 gives nothing.
    if (first < 0 || first > m_length || last < first)
        return std::nullopt;
    AudioRangeResponse response;
    response.sourceLength = m_length;
    response.contentLength = last - first;
    response.offset = first;
    response.contentType = m_contentType;
    response.stream = SftpAudioStreamPtr(new SftpAudioStream(m_session, m_file, first, last - first));
    return response;
}

QCoro::Task<void> SftpAudioSource::dispose()
{
    // Local copies, so that nothing after the wait depends on the source still existing.
    std::shared_ptr<RemoteSession> session = m_session;
    QByteArray file = m_file;
    if (!session)
        co_return;
    auto closeFile = [session, file]() { return session->sftp().close(file); };
    co_await callOn(NetworkThread::instance().context(), std::move(closeFile));
}

QCoro::Task<std::unique_ptr<SftpAudioSource>> SftpBrowserService::openAudio(QString path)
{
    // The handle belongs to the connection it was opened on, whatever the service connects to later.
    Operation<OpenedAudioFile> open = [path](RemoteSession &session) { return openAudioFile(session, path); };
    // The runner may repeat the operation on a new connection; file then holds the session and
    // handle of the attempt that succeeded.
    OpenedAudioFile file = co_await _run(open);
    co_return std::make_unique<SftpAudioSource>(std::move(file), audioContentType(path), path);
}
