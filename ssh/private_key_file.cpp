#include "ssh/private_key_file.h"

#include "ssh/private_key.h"

#include <QMutexLocker>
#include <QtConcurrent/QtConcurrentRun>

#include <new>

namespace {

// On a worker thread. The outcome is a value: QtConcurrent would wrap an exception it did not know.
LoadedKey loadOutcome(const QString &path, const QString &passphrase)
{
    try {
        return LoadedKey{std::shared_ptr<ssh_key_struct>(loadPrivateKey(path, passphrase).release(), LibsshKeyDeleter()),
                         std::nullopt};
    } catch (const SshError &problem) {
        return LoadedKey{nullptr, problem};
    } catch (const std::bad_alloc &) {
        return LoadedKey{nullptr, SshError(SshError::Kind::KeyFormat, QStringLiteral("no hay memoria para leer la clave"))};
    }
}

bool worthRetrying(const QFuture<LoadedKey> &loading)
{
    if (!loading.isFinished())
        return false;
    const LoadedKey outcome = loading.result();
    return outcome.problem && outcome.problem->kind == SshError::Kind::KeyUnreadable;
}

} // namespace

PrivateKeyFile::PrivateKeyFile(QString path, QString passphrase)
    : m_path(std::move(path)), m_passphrase(std::move(passphrase))
{
}

QFuture<LoadedKey> PrivateKeyFile::load()
{
    const QMutexLocker lock(&m_mutex);
    if (!m_loading || worthRetrying(*m_loading))
        m_loading = QtConcurrent::run(loadOutcome, m_path, m_passphrase);
    return *m_loading;
}
