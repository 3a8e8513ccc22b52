#include "ssh/network_thread.h"

#include <QCoreApplication>
#include <QMutexLocker>

NetworkThread &NetworkThread::instance()
{
    static NetworkThread self;
    return self;
}

void NetworkThread::shutdown()
{
    instance().stop();
}

NetworkThread::~NetworkThread()
{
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

void NetworkThread::ensureRunning() const
{
    QMutexLocker lock(&m_mutex);
    if (m_thread)
        return;
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("network"));
    m_context = new QObject;
    m_context->moveToThread(m_thread);
    QObject::connect(m_thread, &QThread::finished, m_context, &QObject::deleteLater);
    m_thread->start();
    // The thread's objects must go while the application object still exists; at static destruction it is too late.
    qAddPostRoutine(&NetworkThread::shutdown);
}

void NetworkThread::stop()
{
    QThread *thread = nullptr;
    {
        QMutexLocker lock(&m_mutex);
        thread = std::exchange(m_thread, nullptr);
        m_context = nullptr;
    }
    if (!thread)
        return;
    qRemovePostRoutine(&NetworkThread::shutdown);
    thread->quit();
    thread->wait();
    delete thread;
}
