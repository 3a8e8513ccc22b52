#pragma once

#include "securestore/secure_store.h"

// The secure store backed by the platform's keychain through QtKeychain: Windows Credential Manager,
// macOS Keychain, the Secret Service on Linux. There is deliberately no plaintext fallback.
class KeychainStore final : public SecureStore
{
public:
    explicit KeychainStore(QString service);

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;

private:
    QString m_service;
};
