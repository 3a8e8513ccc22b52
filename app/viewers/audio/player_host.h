#pragma once

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QObject>

// The player's own side: lives on the player's thread, makes and owns the player and its output there, and passes
// on what the player reports as its own signals, so that the screen's side can stop hearing them at once and go
// without waiting for this thread.
class PlayerHost : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    // Released without being stopped (a stopped player asks for the stream again from the start); the player goes
    // before the output it refers to.
    ~PlayerHost() override;

    // On the player's thread, before anything else asks for the player. Without an output nothing plays headless.
    void makePlayer();
    QMediaPlayer *player() const { return m_player; }

signals:
    // What the status means is read on the player's own thread and travels with it.
    void mediaReported(QMediaPlayer::MediaStatus status, bool hasAudio, const QString &errorText);
    void errorOccurred(QMediaPlayer::Error error, const QString &text);
    void positionChanged(qint64 position);
    void durationChanged(qint64 duration);
    void playbackStateChanged(QMediaPlayer::PlaybackState state);

private:
    QAudioOutput *m_output = nullptr;
    QMediaPlayer *m_player = nullptr;
};
