#pragma once

#include "config.h"

#include <QCoro/QCoroTask>

// The one owner of the connection to the server and of every remote operation.
class SftpBrowserService
{
public:
    explicit SftpBrowserService(FilesConfig config);

    const FilesConfig &config() const { return m_config; }
    // Ends the connection, if any; completes at once and never fails.
    QCoro::Task<void> close();

private:
    FilesConfig m_config;
};
