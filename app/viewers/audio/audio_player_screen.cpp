/*
 * Connects a remote sound file to the player and turns the player's state into what the seek bar
 * shows. Construction starts a load that opens the source, publishes it under a URL and has the
 * player prepare that URL. The load can outlive the screen, so it holds a guarded pointer and
 * checks it after opening and again after publishing.
 */
#include "app/viewers/audio/audio_player_screen.h"

#include "app/remote/http/audio_range_server.h"
#include "app/remote/remote_errors.h"
#include "app/remote/sftp_audio_source.h"
#include "app/remote/sftp_browser_service.h"
#include "async/thread_hop.h"

#include <cmath>

namespace {

// Nobody waits for the close: a failure, on a connection already gone say, reaches no one.
QCoro::Task<void> disposeUnawaited(std::shared_ptr<SftpAudioSource> source)
{
    try {
        // The by-value parameter lives in the coroutine frame, so the source stays alive until its
        // disposal ends, even once the screen has dropped it.
        co_await source->dispose();
    } catch (...) {
    }
}

} // namespace

AudioPlayerScreen::AudioPlayerScreen(std::shared_ptr<SftpBrowserService> service, QString path, QString name,
                                     QObject *parent)
    : ViewerScreen(std::move(service), std::move(path), std::move(name), 0, parent)
{
    connect(&_player, &AudioPlayback::playingChanged, this, &AudioPlayerScreen::playingChanged);
    connect(&_player, &AudioPlayback::positionChanged, this, &AudioPlayerScreen::progressChanged);
    connect(&_player, &AudioPlayback::durationChanged, this, &AudioPlayerScreen::progressChanged);
    _load();
}

AudioPlayerScreen::~AudioPlayerScreen()
{
    // Only queues the release on the player's thread, so closing does not wait for it.
    _player.release();
    releaseSource();
}

QCoro::Task<void> AudioPlayerScreen::_load()
{
    return settle<bool>(openAndPrepare(this, service(), path()), [](bool) {}, &_describeError);
}

QCoro::Task<bool> AudioPlayerScreen::openAndPrepare(QPointer<AudioPlayerScreen> self,
                                                    std::shared_ptr<SftpBrowserService> service, QString path)
{
    std::shared_ptr<SftpAudioSource> source = co_await service->openAudio(path);
    if (!self) {
        // Closed while the file was being opened: nobody else would ever close it.
        disposeUnawaited(std::move(source));
        co_return false;
    }
    // Kept at once, so that closing the screen releases it whatever happens next.
    self->_source = source;
    const QUrl url = co_await AudioRangeServer::publish(source);
    if (!self)
        co_return false;
    const QFuture<void> prepared = self->_player.prepare(url);
    // Nothing touches self after this wait, so the screen may go meanwhile.
    co_await awaitFor(prepared, std::chrono::milliseconds(-1));
    co_return true;
}

QString AudioPlayerScreen::_describeError(const std::exception_ptr &failure)
{
    return describeFailure(failure, QStringLiteral("No se pudo abrir el audio: "));
}

QString AudioPlayerScreen::_fmt(qint64 milliseconds)
{
    // Whole seconds, rounded down, with negatives read as 0: 59999 ms gives "00:59". For 3725000
    // ms there are 3725 seconds, so 62 % 60 = 2 minutes, 5 seconds and 1 leading hour.
    const qint64 seconds = std::max<qint64>(milliseconds, 0) / 1000;
    const QString minutesAndSeconds =
        QStringLiteral("%1:%2").arg(seconds / 60 % 60, 2, 10, QChar(u'0')).arg(seconds % 60, 2, 10, QChar(u'0'));
    // From one hour on the hours lead ("1:02:05"); minutes alone would wrap round and read as a short track.
    if (seconds < 3600)
        return minutesAndSeconds;
    return QString::number(seconds / 3600) + u':' + minutesAndSeconds;
}

void AudioPlayerScreen::releaseSource()
{
    if (!_source)
        return;
    // Withdrawn while _source still points to it; the exchange below then empties _source, so a
    // second call does nothing.
    AudioRangeServer::withdraw(*_source);
    disposeUnawaited(std::exchange(_source, nullptr));
}

double AudioPlayerScreen::seekMaximum() const
{
    const qint64 duration = _player.duration();
    // Never 0, so the bar keeps a non-empty range and the clamp in seekValue() has valid bounds.
    return duration > 0 ? double(duration) : 1.0;
}

double AudioPlayerScreen::seekValue() const
{
    return std::clamp(double(_player.position()), 0.0, seekMaximum());
}

void AudioPlayerScreen::togglePlayback()
{
    if (_player.playing())
        _player.pause();
    else
        _player.play();
}

void AudioPlayerScreen::seek(double value)
{
    _player.seek(std::llround(value));
}

void AudioPlayerScreen::skip(qint64 milliseconds)
{
    // position() prefers a pending seek's target, so quick skips add up: two of 5000 from 10000
    // reach 20000. While the length is unknown only the lower bound of 0 applies.
    const qint64 target = std::max<qint64>(_player.position() + milliseconds, 0);
    const qint64 duration = _player.duration();
    _player.seek(duration > 0 ? std::min(target, duration) : target);
}
