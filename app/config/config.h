#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QtQmlIntegration>

#include <optional>

class SecureStore;

// Reads a whole text as an integer: white space at both ends is ignored, then an optional sign, then
// decimal digits or 0x/0X and hexadecimal digits, and nothing else. Nothing when it does not read.
std::optional<qint64> readInteger(const QString &text);

// The connection settings. A value: fixed when made, copied freely.
class FilesConfig
{
    Q_GADGET
    QML_VALUE_TYPE(filesConfig)
    Q_PROPERTY(QString host READ host CONSTANT)
    Q_PROPERTY(qint64 port READ port CONSTANT)
    Q_PROPERTY(QString username READ username CONSTANT)
    Q_PROPERTY(QString startDir READ startDir CONSTANT)
    Q_PROPERTY(bool isComplete READ isComplete CONSTANT)

public:
    static constexpr qint64 defaultPort = 22;

    FilesConfig() = default;
    FilesConfig(QString host, qint64 port, QString username, QString password, QString startDir);

    const QString &host() const { return m_host; }
    qint64 port() const { return m_port; }
    const QString &username() const { return m_username; }
    const QString &password() const { return m_password; }
    const QString &startDir() const { return m_startDir; }

    // Host, user name and password all present, taken as they are (no trimming).
    bool isComplete() const;

    // Reads the five entries one after another; absent ones give empty texts and port 22.
    static QCoro::Task<FilesConfig> load(SecureStore &store);
    // Writes all five entries one after another, also unchanged and empty ones.
    QCoro::Task<void> save(SecureStore &store) const;

    bool operator==(const FilesConfig &) const = default;

private:
    QString m_host;
    qint64 m_port = defaultPort;
    QString m_username;
    QString m_password;
    QString m_startDir;
};
