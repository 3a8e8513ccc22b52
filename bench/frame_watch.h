#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QObject>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>

class QQuickWindow;

// Tells when frames reach the screen, on a clock of the caller's. A mark's condition is checked on the GUI
// thread after each frame's polish, right before the scene is handed to the renderer; the mark is reached by
// the first frame swapped after a hand-over at which the condition held. The swap time is taken where the
// frame is swapped, on the render thread with the threaded render loop, so that a busy GUI thread does not
// delay it.
class FrameWatch : public QObject
{
    Q_OBJECT

public:
    using Condition = std::function<bool()>;

    FrameWatch(QQuickWindow *window, const QElapsedTimer &clock, QObject *parent = nullptr);

    // Forgets the marks set so far; mark i is conditions[i]. A condition that held once counts as held later.
    void setMarks(QList<Condition> conditions);
    // Runs the event loop until mark i has been reached or `limit` has passed; the frame's swap time in
    // nanoseconds on the clock, or nothing.
    std::optional<qint64> waitForMark(int mark, std::chrono::milliseconds limit);

    // Whether frames are swapped on a thread of their own (the threaded render loop); known after a frame.
    bool rendersOnOwnThread() const { return m_ownThread; }

signals:
    // Delivered on the GUI thread after each swap, in order, with the swap time.
    void frameSwapped(qint64 nanoseconds);
    void markReached(int mark, qint64 nanoseconds);

private:
    void checkMarks();
    void takeMarksForSync();
    void onSwapped();
    void reach(quint32 generation, int mark, qint64 nanoseconds);

    const QElapsedTimer &m_clock;

    // GUI thread.
    QList<Condition> m_conditions;
    QList<std::optional<qint64>> m_reached;
    quint32 m_generation = 0;
    quint32 m_held = 0; // bit i: condition i has held

    // Handed from the GUI thread to the render thread: the generation in the high half, the held bits below.
    std::atomic<quint64> m_pending{0};
    // Render thread (the GUI thread with the basic loop).
    quint64 m_synced = 0;
    quint64 m_reported = 0;
    std::atomic<bool> m_ownThread{false};
};
