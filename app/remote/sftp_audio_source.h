#pragma once

#include "ssh/network_thread.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

#include <atomic>
#include <memory>
#include <optional>

class RemoteSession;
class SftpRangeReader;

// A remote file opened for streaming: the connection it was opened on, its handle and its size when it
// was opened (0 when unknown).
struct OpenedAudioFile
{
    std::shared_ptr<RemoteSession> session;
    QByteArray handle;
    qint64 length = 0;
};

// The content type of an audio file by the lower-cased text after the last "." of its whole path.
QString audioContentType(const QString &path);

class SftpAudioStream;

// A range stream owned from any thread, destroyed on the network thread where its reader lives.
using SftpAudioStreamPtr = std::unique_ptr<SftpAudioStream, NetworkThreadDeleter>;

// The bytes of one requested range, read from the server as they are consumed. Lives on the network
// thread: next() and cancel() are called there, and its owner's deleter destroys it there.
class SftpAudioStream
{
public:
    SftpAudioStream(std::shared_ptr<RemoteSession> session, QByteArray handle, qint64 offset, qint64 length);
    ~SftpAudioStream();

    // The next chunk in file order; nothing at the end of the range or the file. Throws on failure.
    QCoro::Task<std::optional<QByteArray>> next();
    void cancel();

private:
    std::shared_ptr<RemoteSession> m_session;
    QByteArray m_handle;
    qint64 m_offset;
    qint64 m_length;
    std::unique_ptr<SftpRangeReader> m_reader;
};

// What request() answers for one byte range.
struct AudioRangeResponse
{
    bool rangeRequestsSupported = true;
    qint64 sourceLength = 0;
    qint64 contentLength = 0;
    qint64 offset = 0;
    QString contentType;
    SftpAudioStreamPtr stream;
};

// A streaming source for the audio player that reads byte ranges of one open remote file. The handle
// belongs to the connection it was opened on: once that connection is closed, every read fails.
class SftpAudioSource
{
public:
    SftpAudioSource(OpenedAudioFile file, QString contentType, const QString &path);

    // A random UUID by which the player addresses the source.
    const QString &id() const { return m_id; }
    // "orvik-files://" followed by the remote path, carried along by the player.
    const QUrl &tag() const { return m_tag; }
    qint64 length() const { return m_length; }
    const QString &contentType() const { return m_contentType; }

    // The range from start (default 0) to end (exclusive, default the length, clamped to it); nothing is
    // read yet. Nothing when the range does not lie in the file: a negative start, a start past the
    // length, or an end before the start. Safe to call from any thread.
    std::optional<AudioRangeResponse> request(std::optional<qint64> start = std::nullopt,
                                              std::optional<qint64> end = std::nullopt) const;
    // Closes the handle; completes when the server has answered.
    QCoro::Task<void> dispose();

    // Whether its owner has let the player's server know it is done with the source (AudioRangeServer::withdraw).
    // Safe from any thread.
    bool isWithdrawn() const { return m_withdrawn.load(); }

private:
    friend class AudioRangeServer;
    void markWithdrawn() const { m_withdrawn.store(true); }

    std::shared_ptr<RemoteSession> m_session;
    QByteArray m_file;
    qint64 m_length;
    QString m_contentType;
    QString m_id;
    QUrl m_tag;
    mutable std::atomic<bool> m_withdrawn = false;
};
