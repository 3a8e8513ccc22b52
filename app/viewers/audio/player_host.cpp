/*
 * Builds the player and its output on the thread that runs makePlayer(), and relays the player's
 * signals as its own. Until then player() is null, which the destructor allows for.
 */
#include "app/viewers/audio/player_host.h"

#include <utility>

PlayerHost::~PlayerHost()
{
    if (m_player)
        m_player->setSource(QUrl());
    // Deleted by hand although both are children: QObject would delete them in creation order, the
    // output first.
    delete std::exchange(m_player, nullptr);
    delete std::exchange(m_output, nullptr);
}

void PlayerHost::makePlayer()
{
    m_output = new QAudioOutput(this);
    m_player = new QMediaPlayer(this);
    m_player->setAudioOutput(m_output);
    // The status and the audio track may be found in either order, so both report.
    const auto report = [this] {
        emit mediaReported(m_player->mediaStatus(), m_player->hasAudio(), m_player->errorString());
    };
    connect(m_player, &QMediaPlayer::mediaStatusChanged, this, report);
    connect(m_player, &QMediaPlayer::hasAudioChanged, this, report);
    connect(m_player, &QMediaPlayer::errorOccurred, this, &PlayerHost::errorOccurred);
    connect(m_player, &QMediaPlayer::positionChanged, this, &PlayerHost::positionChanged);
    connect(m_player, &QMediaPlayer::durationChanged, this, &PlayerHost::durationChanged);
    connect(m_player, &QMediaPlayer::playbackStateChanged, this, &PlayerHost::playbackStateChanged);
}
