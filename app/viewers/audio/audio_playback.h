#pragma once

#include "app/viewers/audio/seek_coalescer.h"

#include <QAudioOutput>
#include <QFuture>
#include <QMediaPlayer>
#include <QObject>
#include <QThread>
#include <QUrl>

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

// The screen's player: idle and without a source when made, fed one source, played, paused and sought, and
// released without being stopped (a stopped player asks for the stream again from the start). The player itself
// lives on a thread of its own: a seek blocks the thread that asks for it until the pipeline has fetched from the
// new place, which must not hold up the window's frames. Its state reaches this object as it reports it.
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

signals:
    void positionChanged();
    void durationChanged();
    void playingChanged();

private:
    // On the player's thread.
    void makePlayer();
    void destroyPlayer();
    // Runs `step` on the player's thread, after the steps sent before it.
    void onPlayerThread(std::function<void()> step);

    void onMediaStatus(QMediaPlayer::MediaStatus status, bool hasAudio, const QString &errorText);
    void onError(QMediaPlayer::Error error, const QString &text);
    void onPosition(qint64 position);
    void onDuration(qint64 duration);
    void onPlaybackState(QMediaPlayer::PlaybackState state);
    void settlePreparation(std::optional<QString> failure = std::nullopt);

    QThread m_thread;
    // Lives on m_thread and owns the output and the player there.
    QObject m_home;
    // Made, used and destroyed on m_thread only. Without an output nothing plays headless.
    QAudioOutput *m_output = nullptr;
    QMediaPlayer *m_player = nullptr;
    SeekCoalescer m_seeks;
    std::shared_ptr<QPromise<void>> m_preparing;
    // What the player last reported.
    qint64 m_position = 0;
    qint64 m_duration = 0;
    bool m_playing = false;
};
