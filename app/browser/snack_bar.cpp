/*
 * Shows queued messages one at a time, using the single-shot timer as the sign that one is
 * showing. Messages leave the queue only in showNext, reached from show when idle, from the
 * timeout and from dismiss.
 */
#include "app/browser/snack_bar.h"

#include <QCoreApplication>
#include <QJSEngine>

SnackBar::SnackBar(QObject *parent)
    : QObject(parent)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(displayTime);
    connect(&m_timer, &QTimer::timeout, this, &SnackBar::showNext);
}

SnackBar &SnackBar::instance()
{
    static SnackBar *queue = new SnackBar(QCoreApplication::instance());
    return *queue;
}

SnackBar *SnackBar::create(QQmlEngine *, QJSEngine *engine)
{
    SnackBar *queue = &instance();
    engine->setObjectOwnership(queue, QJSEngine::CppOwnership);
    return queue;
}

void SnackBar::show(QString message)
{
    m_waiting.enqueue(std::move(message));
    if (!m_timer.isActive())
        showNext();
}

void SnackBar::showNext()
{
    m_message = m_waiting.isEmpty() ? QString() : m_waiting.dequeue();
    if (!m_message.isEmpty())
        m_timer.start();
    emit messageChanged();
}

void SnackBar::dismiss()
{
    // If the queue is empty, a timer left running would make the next message wait.
    m_timer.stop();
    showNext();
}
