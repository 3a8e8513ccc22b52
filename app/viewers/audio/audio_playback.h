#pragma once

#include "app/viewers/audio/seek_coalescer.h"

#include <QFuture>
#include <QMediaPlayer>
#include <QObject>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

template<typename T>
class QPromise;

// A failure the player reports while preparing a source, with its own text.
class PlayerError : public std::runtime_error
{
public:
    explicit PlayerError(const QString &text) : std::runtime_error(text.toStdString()) {}
};

class PlayerHost;
class QThread;

// The screen's player: idle and without a source when made, fed one source, played, paused and sought, and
// released without being stopped (a stopped player asks for the stream again from the start). The player itself
// lives on a thread of its own: a seek blocks the thread that asks for it until the pipeline has fetched from the
// new place, which must not hold up the window's frames. Its state reaches this object as it reports it. Nothing
// here waits for the player's thread, not even going: the player is let go on its thread, which then ends.
class AudioPlayback : public QObject
{
    Q_OBJECT

public:
    explicit AudioPlayback(QObject *parent = nullptr);
    ~AudioPlayback() override;

    // Gives the player its one source; the future finishes once the player has prepared it, or fails with
    // PlayerError. Playback does not start.
    QFuture<void> prepare(const QUrl &source);
    void play();
    void pause();
    // Seeks are handed to the player one at a time, the latest one winning (see SeekCoalescer).
    void seek(qint64 position);
    // Lets go of the source: the player stops reading it and frees what it holds.
    void release();

    // In milliseconds: where a pending seek goes, else where the player is.
    qint64 position() const;
    // In milliseconds; 0 while unknown.
    qint64 duration() const { return m_duration; }
    bool playing() const { return m_playing; }

    // Waits, at most `limit`, until the players of every closed screen have let go and their threads have ended:
    // for the app's exit, once the window has gone. True when all have.
    static bool waitForClosedPlayers(std::chrono::milliseconds limit);

signals:
    void positionChanged();
    void durationChanged();
    void playingChanged();

private:
    friend class AudioPlayerTest;

    // Runs `step` with the player on the player's thread, after the steps sent before it.
    void onPlayerThread(std::function<void(QMediaPlayer &)> step);

    void onMediaStatus(QMediaPlayer::MediaStatus status, bool hasAudio, const QString &errorText);
    void onError(QMediaPlayer::Error error, const QString &text);
    void onPosition(qint64 position);
    void onDuration(qint64 duration);
    void onPlaybackState(QMediaPlayer::PlaybackState state);
    void settlePreparation(std::optional<QString> failure = std::nullopt);

    // Lives on its own thread and goes there, after this object.
    PlayerHost *m_host;
    SeekCoalescer m_seeks;
    std::shared_ptr<QPromise<void>> m_preparing;
    // What the player last reported.
    qint64 m_position = 0;
    qint64 m_duration = 0;
    bool m_playing = false;
};
