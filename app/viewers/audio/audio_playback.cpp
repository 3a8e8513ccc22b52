#include "app/viewers/audio/audio_playback.h"

#include "app/viewers/audio/player_host.h"

#include <QDeadlineTimer>
#include <QPromise>
#include <QThread>

#include <algorithm>
#include <vector>

#ifdef Q_OS_WIN
#include <objbase.h>
#endif

namespace {

// Media Foundation, the player's backend on Windows, works only on threads that have joined COM; the thread runs a
// Windows message loop (Qt's event loop), as a single-threaded apartment needs.
class PlayerThread final : public QThread
{
protected:
    void run() override
    {
#ifdef Q_OS_WIN
        const HRESULT joined = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        QThread::run();
        if (SUCCEEDED(joined))
            CoUninitialize();
#else
        QThread::run();
#endif
    }
};

// The players' threads, each one deleted once it has ended; on the window's thread only. A thread still running
// when the process ends (a player stuck on a network that never answers) is left to the end of the process: a
// running thread must not be destroyed.
class PlayerThreads
{
public:
    ~PlayerThreads()
    {
        for (std::unique_ptr<QThread> &thread : m_threads) {
            if (!thread->isFinished())
                (void)thread.release();
        }
    }

    QThread *add()
    {
        deleteEnded();
        m_threads.push_back(std::make_unique<PlayerThread>());
        return m_threads.back().get();
    }

    bool waitForAll(QDeadlineTimer deadline)
    {
        for (const std::unique_ptr<QThread> &thread : m_threads)
            thread->wait(deadline);
        deleteEnded();
        return m_threads.empty();
    }

private:
    void deleteEnded()
    {
        std::erase_if(m_threads, [](const std::unique_ptr<QThread> &thread) { return thread->isFinished(); });
    }

    std::vector<std::unique_ptr<QThread>> m_threads;
};

PlayerThreads &playerThreads()
{
    static PlayerThreads threads;
    return threads;
}

} // namespace

AudioPlayback::AudioPlayback(QObject *parent)
    : QObject(parent)
    , m_host(new PlayerHost)
    , m_seeks([this](qint64 position) {
        onPlayerThread([position](QMediaPlayer &player) { player.setPosition(position); });
    })
{
    QThread *thread = playerThreads().add();
    thread->setObjectName(QStringLiteral("audio player"));
    m_host->moveToThread(thread);
    // The thread ends once the host has gone: nobody has to wait for it.
    connect(m_host, &QObject::destroyed, thread, &QThread::quit, Qt::DirectConnection);
    connect(m_host, &PlayerHost::mediaReported, this, &AudioPlayback::onMediaStatus);
    connect(m_host, &PlayerHost::errorOccurred, this, &AudioPlayback::onError);
    connect(m_host, &PlayerHost::positionChanged, this, &AudioPlayback::onPosition);
    connect(m_host, &PlayerHost::durationChanged, this, &AudioPlayback::onDuration);
    connect(m_host, &PlayerHost::playbackStateChanged, this, &AudioPlayback::onPlaybackState);
    thread->start();
    // Made there, so that the player's own timers and its pipeline's messages are handled there too.
    QMetaObject::invokeMethod(m_host, &PlayerHost::makePlayer, Qt::QueuedConnection);
}

// Handed to the player's thread without waiting: a player stuck there (a seek waits for the pipeline to fetch from
// the new place, which may wait on a network that no longer answers) must never hold the window.
AudioPlayback::~AudioPlayback()
{
    // Whatever the player still reports on its way here is dropped with this object.
    disconnect(m_host, nullptr, this, nullptr);
    m_host->deleteLater();
}

bool AudioPlayback::waitForClosedPlayers(std::chrono::milliseconds limit)
{
    return playerThreads().waitForAll(QDeadlineTimer(limit));
}

void AudioPlayback::onPlayerThread(std::function<void(QMediaPlayer &)> step)
{
    auto run = [host = m_host, step = std::move(step)] { step(*host->player()); };
    QMetaObject::invokeMethod(m_host, std::move(run), Qt::QueuedConnection);
}

QFuture<void> AudioPlayback::prepare(const QUrl &source)
{
    m_preparing = std::make_shared<QPromise<void>>();
    m_preparing->start();
    QFuture<void> prepared = m_preparing->future();
    onPlayerThread([source](QMediaPlayer &player) { player.setSource(source); });
    return prepared;
}

void AudioPlayback::play()
{
    onPlayerThread([](QMediaPlayer &player) { player.play(); });
}

void AudioPlayback::pause()
{
    onPlayerThread([](QMediaPlayer &player) { player.pause(); });
}

void AudioPlayback::seek(qint64 position)
{
    m_seeks.request(position);
    emit positionChanged();
}

void AudioPlayback::release()
{
    onPlayerThread([](QMediaPlayer &player) { player.setSource(QUrl()); });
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
