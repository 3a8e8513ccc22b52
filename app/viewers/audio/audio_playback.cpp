#include "app/viewers/audio/audio_playback.h"

#include <QPromise>

AudioPlayback::AudioPlayback(QObject *parent)
    : QObject(parent)
    , m_seeks([this](qint64 position) { onPlayerThread([player = m_player, position] { player->setPosition(position); }); })
{
    m_thread.setObjectName(QStringLiteral("audio player"));
    m_thread.start();
    m_home.moveToThread(&m_thread);
    // Made there, so that the player's own timers and its pipeline's messages are handled there too.
    QMetaObject::invokeMethod(&m_home, [this] { makePlayer(); }, Qt::BlockingQueuedConnection);
}

AudioPlayback::~AudioPlayback()
{
    // Whatever the player still reports on its way here is dropped with this object.
    QMetaObject::invokeMethod(&m_home, [this] { destroyPlayer(); }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

void AudioPlayback::makePlayer()
{
    m_output = new QAudioOutput(&m_home);
    m_player = new QMediaPlayer(&m_home);
    m_player->setAudioOutput(m_output);
    // What the status means is read here, on the player's own thread, and travels with it. The status and the
    // audio track may be found in either order, so both report.
    const auto report = [this] {
        const QMediaPlayer::MediaStatus status = m_player->mediaStatus();
        const bool hasAudio = m_player->hasAudio();
        const QString errorText = m_player->errorString();
        QMetaObject::invokeMethod(
            this, [this, status, hasAudio, errorText] { onMediaStatus(status, hasAudio, errorText); },
            Qt::QueuedConnection);
    };
    connect(m_player, &QMediaPlayer::mediaStatusChanged, m_player, report);
    connect(m_player, &QMediaPlayer::hasAudioChanged, m_player, report);
    connect(m_player, &QMediaPlayer::errorOccurred, this, &AudioPlayback::onError);
    connect(m_player, &QMediaPlayer::positionChanged, this, &AudioPlayback::onPosition);
    connect(m_player, &QMediaPlayer::durationChanged, this, &AudioPlayback::onDuration);
    connect(m_player, &QMediaPlayer::playbackStateChanged, this, &AudioPlayback::onPlaybackState);
}

// Released without being stopped; the player goes before the output it refers to.
void AudioPlayback::destroyPlayer()
{
    m_player->setSource(QUrl());
    delete std::exchange(m_player, nullptr);
    delete std::exchange(m_output, nullptr);
}

void AudioPlayback::onPlayerThread(std::function<void()> step)
{
    QMetaObject::invokeMethod(&m_home, std::move(step), Qt::QueuedConnection);
}

QFuture<void> AudioPlayback::prepare(const QUrl &source)
{
    m_preparing = std::make_shared<QPromise<void>>();
    m_preparing->start();
    QFuture<void> prepared = m_preparing->future();
    onPlayerThread([player = m_player, source] { player->setSource(source); });
    return prepared;
}

void AudioPlayback::play()
{
    onPlayerThread([player = m_player] { player->play(); });
}

void AudioPlayback::pause()
{
    onPlayerThread([player = m_player] { player->pause(); });
}

void AudioPlayback::seek(qint64 position)
{
    m_seeks.request(position);
    emit positionChanged();
}

void AudioPlayback::release()
{
    onPlayerThread([player = m_player] { player->setSource(QUrl()); });
}

qint64 AudioPlayback::position() const
{
    return m_seeks.target().value_or(m_position);
}

// BufferedMedia alone proves nothing: over HTTP it only says the download buffer is full, and GStreamer may say
// so before it has even looked at the bytes (a text file named .wav got "buffered", then failed). LoadedMedia
// comes once the player has found the file's streams, so one without an audio track means there is none.
void AudioPlayback::onMediaStatus(QMediaPlayer::MediaStatus status, bool hasAudio, const QString &errorText)
{
    if (status == QMediaPlayer::InvalidMedia)
        settlePreparation(errorText);
    else if (status == QMediaPlayer::LoadedMedia && !hasAudio)
        settlePreparation(QStringLiteral("el archivo no contiene audio"));
    else if (hasAudio && (status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferedMedia))
        settlePreparation();
}

void AudioPlayback::onError(QMediaPlayer::Error, const QString &text)
{
    settlePreparation(text);
}

void AudioPlayback::onPosition(qint64 position)
{
    m_position = position;
    m_seeks.taken();
    emit positionChanged();
}

void AudioPlayback::onDuration(qint64 duration)
{
    m_duration = duration;
    emit durationChanged();
}

void AudioPlayback::onPlaybackState(QMediaPlayer::PlaybackState state)
{
    m_playing = state == QMediaPlayer::PlayingState;
    emit playingChanged();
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
