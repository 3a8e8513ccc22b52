#pragma once

#include "await_task.h"
#include "app/remote/sftp_browser_service.h"
#include "sftp/sftp_errors.h"

#include <QString>

// How an operation ended, as one text a test can compare: the user's message of an SftpConnectionException,
// "status <code>: <message>" for an SFTP status error, "sftp: <message>" for any other failure of the SFTP client,
// "timeout" for the runner's time-out, "other: <text>" for anything else and "success" when it did not fail.
template<typename T>
QString failureText(QCoro::Task<T> task)
{
    try {
        testing::await(std::move(task));
        return QStringLiteral("success");
    } catch (const SftpConnectionException &error) {
        return error.message;
    } catch (const SftpStatusError &error) {
        return QStringLiteral("status %1: %2").arg(error.code).arg(error.message);
    } catch (const SftpError &error) {
        return QStringLiteral("sftp: ") + error.message;
    } catch (const SftpTimeoutError &) {
        return QStringLiteral("timeout");
    } catch (const std::exception &error) {
        return QStringLiteral("other: ") + QString::fromUtf8(error.what());
    }
}
