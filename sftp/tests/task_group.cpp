/*
 * Puts captured exceptions into words and waits for a group of tasks through one shared counter:
 * each ending task lowers it and signals, and the waiting loop quits once it reaches zero.
 */
#include "task_group.h"

#include "sftp/sftp_errors.h"

#include <QEventLoop>
#include <QTimer>

QString describeException(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const SftpStatusError &status) {
        return QStringLiteral("SftpStatusError %1: %2").arg(status.code).arg(status.message);
    } catch (const SftpError &failure) {
        return QStringLiteral("SftpError: %1").arg(failure.message);
    } catch (const std::exception &other) {
        return QString::fromUtf8(other.what());
    } catch (...) {
        return QStringLiteral("an exception of unknown type");
    }
}

bool TaskGroup::wait(std::chrono::milliseconds limit)
{
    // With nothing running no signal would come, and the loop would sit out the whole limit.
    if (m_running == 0)
        return true;
    QEventLoop loop;
    connect(this, &TaskGroup::taskFinished, &loop, [this, &loop] {
        if (m_running == 0)
            loop.quit();
    });
    QTimer::singleShot(limit, &loop, &QEventLoop::quit);
    loop.exec();
    return m_running == 0;
}

void TaskGroup::recordFinished(const QString &label)
{
    // Lowered before the signal goes out, since the slot in wait() reads the count.
    --m_running;
    m_finishOrder.append(label);
    emit taskFinished();
}
