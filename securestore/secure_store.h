#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <exception>
#include <optional>

// A failure of the platform's secure store, carrying the store's own error text.
class SecureStoreError : public std::exception
{
public:
    explicit SecureStoreError(QString message);
    const QString &message() const { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

// The device's encrypted key-value store. Values are texts; keys are never removed.
class SecureStore
{
public:
    virtual ~SecureStore() = default;

    // The stored text, or nothing when the key is absent. Throws SecureStoreError.
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    // Stores the text (an empty text stays an empty text). Throws SecureStoreError.
    virtual QCoro::Task<void> write(QString key, QString value) = 0;

    // The app's one handle, with its one fixed set of options.
    static SecureStore &app();
};
