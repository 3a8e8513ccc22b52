/*
 * Moves between three stages so that one seek at a time is outstanding. If 100, 200 and 300 are
 * requested in quick succession, 100 is issued, 300 replaces 200 as pending, and taken() queues
 * it.
 */
#include "app/viewers/audio/seek_coalescer.h"

#include <chrono>

using namespace std::chrono_literals;

SeekCoalescer::SeekCoalescer(std::function<void(qint64)> seek, QObject *parent)
    : QObject(parent)
    , m_seek(std::move(seek))
{
    m_unanswered.setSingleShot(true);
    m_unanswered.setInterval(1s);
    connect(&m_unanswered, &QTimer::timeout, this, &SeekCoalescer::taken);
}

void SeekCoalescer::request(qint64 position)
{
    m_target = position;
    if (m_stage == Stage::Idle)
        issue(position);
    else
        m_pending = position;
}

void SeekCoalescer::taken()
{
    // Position reports with no seek in flight, as in ordinary playback, change nothing.
    if (m_stage != Stage::InFlight)
        return;
    m_unanswered.stop();
    if (!m_pending) {
        m_stage = Stage::Idle;
        m_target.reset();
        return;
    }
    // Not from here: the player may report the position from inside the seek call itself.
    m_stage = Stage::Queued;
    QMetaObject::invokeMethod(this, &SeekCoalescer::issuePending, Qt::QueuedConnection);
}

void SeekCoalescer::issuePending()
{
    // Always set here: Queued is entered only with a pending seek, and request() can only replace
    // it.
    const qint64 position = *m_pending;
    m_pending.reset();
    issue(position);
}

void SeekCoalescer::issue(qint64 position)
{
    // Set before the call, since taken() may run inside it.
    m_stage = Stage::InFlight;
    m_unanswered.start();
    m_seek(position);
}
