#include "app/remote/operation_runner.h"
#include "app/remote/remembered_home.h"
#include "securestore/secure_store.h"
#include "ssh/private_key_file.h"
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
    if (!m_config.keyPath().isEmpty())
        m_keyFile = std::make_shared<PrivateKeyFile>(m_config.keyPath(), m_config.keyPassphrase());
}

SftpBrowserService::~SftpBrowserService()
{
    closeSession(m_session);
}

// Without a start folder, the folder the server gives as home; the home it gave last time while it cannot be
// reached, so that its cached listing shows. Any other failure (a refused password, a changed host key) is shown
// as it is.
QCoro::Task<QString> SftpBrowserService::startPath()
{
    if (!m_config.startDir().isEmpty())
        co_return m_config.startDir();
    SecureStore &store = m_store;
    const QString homeKey = rememberedHomeStoreKey(m_config.host(), m_config.port(), m_config.username());
    Operation<QString> realpath = [](RemoteSession &session) {
        return session.sftp().realpath(QStringLiteral("."));
    };
    // Read while the connection is made, so that the server's answer waits for no store round trip.
    QCoro::Task<std::optional<QString>> reading = readRememberedHome(store, homeKey);
    std::optional<QString> home;
    std::exception_ptr failure;
    bool unreachable = false;
    try {
        home = co_await _run(realpath);
    } catch (const ServerUnreachableException &) {
        failure = std::current_exception();
        unreachable = true;
    } catch (const SftpTimeoutError &) {
        failure = std::current_exception();
        unreachable = true;
    } catch (...) {
        failure = std::current_exception();
    }
    const std::optional<QString> remembered = co_await std::move(reading);
    if (home) {
        if (remembered != home)
            co_await rememberHome(store, homeKey, *home);
        co_return *home;
    }
    if (!unreachable || !remembered)
        std::rethrow_exception(failure);
    co_return *remembered;
}
