#include "app/remote/operation_runner.h"
#include "securestore/secure_store.h"
#include "sftp/sftp_client.h"

SftpBrowserService::SftpBrowserService(FilesConfig config, QObject *parent)
    : SftpBrowserService(std::move(config), SecureStore::app(), parent)
{
}

SftpBrowserService::SftpBrowserService(FilesConfig config, SecureStore &store, QObject *parent)
    : QObject(parent)
    , m_config(std::move(config))
    , m_store(store)
{
}

SftpBrowserService::~SftpBrowserService()
{
    closeSession(m_session);
}

QCoro::Task<QString> SftpBrowserService::startPath()
{
    if (!m_config.startDir().isEmpty())
        co_return m_config.startDir();
    Operation<QString> realpath = [](RemoteSession &session) {
        return session.sftp().realpath(QStringLiteral("."));
    };
    const QString path = co_await _run(realpath);
    co_return path;
}
