/*
 * Times a window's frames and finds the first swapped frame for which a given condition held. The
 * held bits go from checkMarks() through m_pending to takeMarksForSync() and onSwapped(), which
 * may run on the render thread and sends its results back as queued calls. A generation number
 * travels with the bits, so that reach() can drop results for marks since replaced. The clock is
 * kept by reference and must outlive this object.
 */
#include "frame_watch.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QQuickWindow>
#include <QThread>
#include <QTimer>

namespace {

// The held bits share one quint32, one bit for each mark.
constexpr int maxMarks = 32;

// Generation 3 with marks 0 and 2 held packs to 0x0000000300000005, so a single atomic store hands
// over both halves together.
quint64 packMarks(quint32 generation, quint32 held)
{
    return (quint64(generation) << 32) | held;
}

} // namespace

FrameWatch::FrameWatch(QQuickWindow *window, const QElapsedTimer &clock, QObject *parent)
    : QObject(parent)
    , m_clock(clock)
{
    // afterAnimating comes on the GUI thread after the items' polish, while the render thread waits for the
    // hand-over; the other two come from whichever thread renders, hence the direct connections.
    connect(window, &QQuickWindow::afterAnimating, this, &FrameWatch::checkMarks, Qt::DirectConnection);
    connect(window, &QQuickWindow::beforeSynchronizing, this, &FrameWatch::takeMarksForSync, Qt::DirectConnection);
    connect(window, &QQuickWindow::frameSwapped, this, &FrameWatch::onSwapped, Qt::DirectConnection);
}

void FrameWatch::setMarks(QList<Condition> conditions)
{
    Q_ASSERT(conditions.size() <= maxMarks);
    m_conditions = std::move(conditions);
    m_reached = QList<std::optional<qint64>>(m_conditions.size());
    ++m_generation;
    m_held = 0;
    m_pending = packMarks(m_generation, 0);
}

std::optional<qint64> FrameWatch::waitForMark(int mark, std::chrono::milliseconds limit)
{
    if (mark < m_reached.size() && !m_reached[mark]) {
        // reach() runs from this thread's event loop, so no result can slip in between the check
        // above and exec().
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        connect(this, &FrameWatch::markReached, &loop, [&loop, mark](int reached) {
            if (reached == mark)
                loop.quit();
        });
        timer.start(limit);
        loop.exec();
    }
    return m_reached.value(mark);
}

void FrameWatch::checkMarks()
{
    for (qsizetype i = 0; i < m_conditions.size(); ++i) {
        if (!(m_held & (1u << i)) && m_conditions[i]())
            m_held |= 1u << i;
    }
    m_pending = packMarks(m_generation, m_held);
}

void FrameWatch::takeMarksForSync()
{
    m_synced = m_pending;
}

void FrameWatch::onSwapped()
{
    const qint64 now = m_clock.nsecsElapsed();
    m_ownThread = QThread::currentThread() != QCoreApplication::instance()->thread();
    // Queued ahead of the marks below, so a frame's frameSwapped is delivered before the
    // markReached it causes.
    QMetaObject::invokeMethod(this, [this, now] { emit frameSwapped(now); }, Qt::QueuedConnection);

    const quint32 generation = quint32(m_synced >> 32);
    if (quint32(m_reported >> 32) != generation)
        m_reported = packMarks(generation, 0);
    // Bits not reported yet: synced 011 with reported 001 leaves 010, so only mark 1 is queued.
    const quint32 fresh = quint32(m_synced) & ~quint32(m_reported);
    m_reported |= fresh;
    for (int i = 0; i < maxMarks; ++i) {
        if (fresh & (1u << i))
            QMetaObject::invokeMethod(this, [this, generation, i, now] { reach(generation, i, now); },
                                      Qt::QueuedConnection);
    }
}

void FrameWatch::reach(quint32 generation, int mark, qint64 nanoseconds)
{
    if (generation != m_generation || mark >= m_reached.size() || m_reached[mark])
        return;
    m_reached[mark] = nanoseconds;
    emit markReached(mark, nanoseconds);
}
