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
    Q_PROPERTY(QString keyPath READ keyPath CONSTANT)
    Q_PROPERTY(bool useAgent READ useAgent CONSTANT)
    Q_PROPERTY(bool isComplete READ isComplete CONSTANT)

public:
    static constexpr qint64 defaultPort = 22;

    FilesConfig() = default;
    FilesConfig(QString host, qint64 port, QString username, QString password, QString startDir);
    // With a private key: its file's path (empty: no key), its passphrase, and whether to ask the SSH agent.
    FilesConfig(QString host, qint64 port, QString username, QString password, QString startDir, QString keyPath,
                QString keyPassphrase, bool useAgent);

    const QString &host() const { return m_host; }
    qint64 port() const { return m_port; }
    const QString &username() const { return m_username; }
    const QString &password() const { return m_password; }
    const QString &startDir() const { return m_startDir; }
    const QString &keyPath() const { return m_keyPath; }
    const QString &keyPassphrase() const { return m_keyPassphrase; }
    bool useAgent() const { return m_useAgent; }

    // Host and user name present, and a password, a key file or the agent to log in with; texts taken as they are
    // (no trimming).
    bool isComplete() const;

    // Reads the eight entries one after another; absent ones give empty texts, port 22 and no agent.
    static QCoro::Task<FilesConfig> load(SecureStore &store);
    // Writes all eight entries one after another, also unchanged and empty ones.
    QCoro::Task<void> save(SecureStore &store) const;

    bool operator==(const FilesConfig &) const = default;

private:
    QString m_host;
    qint64 m_port = defaultPort;
    QString m_username;
    QString m_password;
    QString m_startDir;
    QString m_keyPath;
    QString m_keyPassphrase;
    bool m_useAgent = false;
};
