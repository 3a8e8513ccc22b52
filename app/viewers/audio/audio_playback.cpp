#include "app/viewers/audio/audio_playback.h"

#include <QPromise>

AudioPlayback::AudioPlayback(QObject *parent)
    : QObject(parent)
    , m_seeks([this](qint64 position) { m_player.setPosition(position); })
{
    m_player.setAudioOutput(&m_output);
    connect(&m_player, &QMediaPlayer::mediaStatusChanged, this, &AudioPlayback::onMediaStatus);
    connect(&m_player, &QMediaPlayer::errorOccurred, this, &AudioPlayback::onError);
    connect(&m_player, &QMediaPlayer::positionChanged, this, &AudioPlayback::onPosition);
    connect(&m_player, &QMediaPlayer::durationChanged, this, &AudioPlayback::durationChanged);
    connect(&m_player, &QMediaPlayer::playbackStateChanged, this, &AudioPlayback::playingChanged);
    connect(&m_player, &QMediaPlayer::hasAudioChanged, this, &AudioPlayback::settleOnceAudible);
}

AudioPlayback::~AudioPlayback()
{
    release();
}

QFuture<void> AudioPlayback::prepare(const QUrl &source)
{
    m_preparing = std::make_shared<QPromise<void>>();
    m_preparing->start();
    QFuture<void> prepared = m_preparing->future();
    m_player.setSource(source);
    return prepared;
}

void AudioPlayback::play()
{
    m_player.play();
}

void AudioPlayback::pause()
{
    m_player.pause();
}

void AudioPlayback::seek(qint64 position)
{
    m_seeks.request(position);
    emit positionChanged();
}

void AudioPlayback::release()
{
    m_player.setSource(QUrl());
}

qint64 AudioPlayback::position() const
{
    return m_seeks.target().value_or(m_player.position());
}

// BufferedMedia alone proves nothing: over HTTP it only says the download buffer is full, and GStreamer may say
// so before it has even looked at the bytes (a text file named .wav got "buffered", then failed). LoadedMedia
// comes once the player has found the file's streams, so one without an audio track means there is none.
void AudioPlayback::onMediaStatus(QMediaPlayer::MediaStatus status)
{
    if (status == QMediaPlayer::InvalidMedia)
        settlePreparation(m_player.errorString());
    else if (status == QMediaPlayer::LoadedMedia && !m_player.hasAudio())
        settlePreparation(QStringLiteral("el archivo no contiene audio"));
    else
        settleOnceAudible();
}

void AudioPlayback::onError(QMediaPlayer::Error, const QString &text)
{
    settlePreparation(text);
}

// Prepared means loaded or buffered with an audio track found; the two may come in either order.
void AudioPlayback::settleOnceAudible()
{
    const QMediaPlayer::MediaStatus status = m_player.mediaStatus();
    if (m_player.hasAudio() && (status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferedMedia))
        settlePreparation();
}

void AudioPlayback::onPosition()
{
    m_seeks.taken();
    emit positionChanged();
}

// Only the first outcome counts: the player reports a failure both as an error and as a status.
void AudioPlayback::settlePreparation(std::optional<QString> failure)
{
    const std::shared_ptr<QPromise<void>> preparing = std::exchange(m_preparing, nullptr);
    if (!preparing)
        return;
    if (failure)
        preparing->setException(std::make_exception_ptr(PlayerError(*failure)));
    preparing->finish();
}
