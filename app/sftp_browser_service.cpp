#include "sftp_browser_service.h"

SftpBrowserService::SftpBrowserService(FilesConfig config)
    : m_config(std::move(config))
{
}

QCoro::Task<void> SftpBrowserService::close()
{
    co_return;
}
