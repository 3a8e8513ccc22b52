#include "ssh/network_thread.h"

#include "ssh/socket_farewell.h"
#include "ssh/ssh_connection.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QMutexLocker>
#include <QTimer>

namespace {

thread_local bool windingDown = false;

// The longest the wind-down waits for the servers to close their ends, beyond each farewell's own limit.
constexpr auto windDownLimit = SocketFarewell::lingerLimit + std::chrono::milliseconds(500);
// Rounds of the event loop in a row with nothing left to wait for before the thread ends: coroutines woken by
// the closing connections resume through queued calls, and may queue more work as they unwind.
constexpr int quietRoundsToEnd = 10;

// The thread's last turn, queued behind everything sent to it before: that work runs first (the sessions their
// owners closed, their deletion), then every connection still open is closed, and the loop runs on until the
// sockets have said goodbye and the woken coroutines have finished, or the limit has passed.
void windDown()
{
    windingDown = true;
    SshConnection::closeAllOnThisThread();
    QEventLoop loop;
    int quietRounds = 0;
    QTimer idleCheck;
    idleCheck.callOnTimeout(&loop, [&loop, &quietRounds] {
        quietRounds = SocketFarewell::pendingOnThisThread() == 0 ? quietRounds + 1 : 0;
        if (quietRounds >= quietRoundsToEnd)
            loop.quit();
    });
    idleCheck.start(0);
    QTimer::singleShot(windDownLimit, &loop, &QEventLoop::quit);
    loop.exec();
    SocketFarewell::cutShortOnThisThread();
    QThread::currentThread()->quit();
}

} // namespace

NetworkThread &NetworkThread::instance()
{
    static NetworkThread self;
    return self;
}

void NetworkThread::shutdown()
{
    instance().stop();
}

// The application is going away. Coroutines of the calling thread that awaited work of the network thread learn
// of its end through calls queued to this thread; they get their turn here, or their frames would be lost.
void NetworkThread::shutdownForGood()
{
    NetworkThread &self = instance();
    {
        QMutexLocker lock(&self.m_mutex);
        self.m_stoppedForGood = true;
    }
    self.stop();
    for (int round = 0; round < quietRoundsToEnd; ++round)
        QCoreApplication::sendPostedEvents();
}

bool NetworkThread::isWindingDown()
{
    return windingDown;
}

bool NetworkThread::isCurrentThread()
{
    const NetworkThread &self = instance();
    QMutexLocker lock(&self.m_mutex);
    return self.m_thread && self.m_thread == QThread::currentThread();
}

NetworkThread::~NetworkThread()
{
    m_stoppedForGood = true;
    stop();
}

QThread *NetworkThread::thread() const
{
    ensureRunning();
    return m_thread;
}

QObject *NetworkThread::context() const
{
    ensureRunning();
    return m_context;
}

QObject *NetworkThread::contextIfAllowed() const
{
    return ensureRunning() ? m_context : nullptr;
}

bool NetworkThread::post(std::function<void()> f)
{
    QObject *target = instance().contextIfAllowed();
    if (!target)
        return false;
    QMetaObject::invokeMethod(target, std::move(f), Qt::QueuedConnection);
    return true;
}

bool NetworkThread::postIfRunning(std::function<void()> f)
{
    const NetworkThread &self = instance();
    QMutexLocker lock(&self.m_mutex);
    if (!self.m_context)
        return false;
    QMetaObject::invokeMethod(self.m_context, std::move(f), Qt::QueuedConnection);
    return true;
}

// False once the thread has stopped for good, or without an application: a thread started during the
// application's teardown would outlive everything it works for.
bool NetworkThread::ensureRunning() const
{
    QMutexLocker lock(&m_mutex);
    if (m_thread)
        return true;
    if (m_stoppedForGood || !QCoreApplication::instance())
        return false;
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("network"));
    m_context = new QObject;
    m_context->moveToThread(m_thread);
    QObject::connect(m_thread, &QThread::finished, m_context, &QObject::deleteLater);
    m_thread->start();
    // The thread's objects must go while the application object still exists; at static destruction it is too late.
    qAddPostRoutine(&NetworkThread::shutdownForGood);
    return true;
}

void NetworkThread::stop()
{
    QThread *thread = nullptr;
    QObject *context = nullptr;
    {
        QMutexLocker lock(&m_mutex);
        thread = m_thread;
        context = m_context;
    }
    if (!thread)
        return;
    qRemovePostRoutine(&NetworkThread::shutdownForGood);
    QMetaObject::invokeMethod(context, [] { windDown(); }, Qt::QueuedConnection);
    thread->wait();
    {
        QMutexLocker lock(&m_mutex);
        m_thread = nullptr;
        m_context = nullptr;
    }
    // What was queued to the thread after its last turn is destroyed here, without running.
    delete thread;
}
