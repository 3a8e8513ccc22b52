#pragma once

#include "app/viewers/audio/seek_coalescer.h"

#include <QAudioOutput>
#include <QFuture>
#include <QMediaPlayer>
#include <QObject>
#include <QUrl>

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
// released without being stopped (a stopped player asks for the stream again from the start).
class AudioPlayback : public QObject
{
    Q_OBJECT

public:
    explicit AudioPlayback(QObject *parent = nullptr);
    ~AudioPlayback() override;

    // Gives the player its one source; the future finishes once the player has prepared it and found an audio
    // track in it, or fails with PlayerError (not a sound file, no audio track). Playback does not start.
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
    qint64 duration() const { return m_player.duration(); }
    bool playing() const { return m_player.playbackState() == QMediaPlayer::PlayingState; }

signals:
    void positionChanged();
    void durationChanged();
    void playingChanged();

private:
    void onMediaStatus(QMediaPlayer::MediaStatus status);
    void onError(QMediaPlayer::Error error, const QString &text);
    void settleOnceAudible();
    void onPosition();
    void settlePreparation(std::optional<QString> failure = std::nullopt);

    // The output first: the player refers to it and goes before it. Without one nothing plays headless.
    QAudioOutput m_output;
    QMediaPlayer m_player;
    SeekCoalescer m_seeks;
    std::shared_ptr<QPromise<void>> m_preparing;
};
