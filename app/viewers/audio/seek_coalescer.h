#pragma once

#include <QObject>
#include <QTimer>

#include <functional>
#include <optional>

// Hands the player one seek at a time. A player may block its caller while it seeks, so while it has not yet
// taken the last seek, later ones wait, and only the latest of them is passed on once it has.
class SeekCoalescer : public QObject
{
    Q_OBJECT

public:
    // `seek` asks the player to seek; taken() must follow once the player has reported a position.
    explicit SeekCoalescer(std::function<void(qint64)> seek, QObject *parent = nullptr);

    void request(qint64 position);
    // The player has reported a position since the last seek was handed to it.
    void taken();
    // The latest position asked for that the player has not yet reported.
    std::optional<qint64> target() const { return m_target; }

private:
    void issue(qint64 position);
    void issuePending();

    // Idle: no seek outstanding; InFlight: the player has one it has not taken yet; Queued: it took one, and the
    // latest of those that waited is about to be handed over.
    enum class Stage { Idle, InFlight, Queued };

    const std::function<void(qint64)> m_seek;
    Stage m_stage = Stage::Idle;
    std::optional<qint64> m_pending;
    std::optional<qint64> m_target;
    // A seek the player never acknowledges (one to where it already is, say) must not hold up the later ones.
    QTimer m_unanswered;
};
