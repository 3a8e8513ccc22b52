/*
 * Creates the app's one store on first use, and keeps an error's UTF-8 bytes for what().
 */
#include "securestore/secure_store.h"

#include "securestore/keychain_store.h"

SecureStoreError::SecureStoreError(QString message)
    : m_message(std::move(message))
    , m_utf8(m_message.toUtf8())
{
}

SecureStore &SecureStore::app()
{
    static KeychainStore store(QStringLiteral("Orvik Files"));
    return store;
}
