#pragma once

#include "app/config/config.h"
#include "app/remote/browser_entry.h"
#include "app/remote/remote_errors.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>

class HostKeyTrust;
class PrivateKeyFile;
class ReadAttempt;
class RemoteSession;
class SecureStore;
class SftpAudioSource;

// The one owner of the connection to the server and of every remote operation. Lives on the GUI thread;
// the connection and the SFTP work live on the network thread.
class SftpBrowserService : public QObject
{
    Q_OBJECT

public:
    static constexpr std::chrono::seconds timeLimit{10};
    static constexpr int walkEntryLimit = 4000;

    // How far a whole-file read has come, told on the GUI thread: the bytes arrived so far and the size the server
    // gave when the file was opened (0 when it gave none).
    using ReadProgress = std::function<void(qint64 received, qint64 total)>;

    // Not connected; connects on the first operation.
    explicit SftpBrowserService(FilesConfig config, QObject *parent = nullptr);
    SftpBrowserService(FilesConfig config, SecureStore &store, QObject *parent = nullptr);
    ~SftpBrowserService() override;

    const FilesConfig &config() const { return m_config; }

    // Tests shorten the wait per attempt so that their slow servers cost seconds; the app keeps timeLimit.
    void setTimeLimit(std::chrono::milliseconds limit) { m_timeLimit = limit; }
    // The wait per attempt in force.
    std::chrono::milliseconds attemptTimeLimit() const { return m_timeLimit; }

    // How long the server may take over each step of connecting, and the keep-alive's times (SshEndpoint); tests
    // shorten them, the app keeps the transport's own.
    struct ConnectionTimes
    {
        std::chrono::milliseconds handshakeLimit;
        std::chrono::milliseconds keepAliveInterval;
        std::chrono::milliseconds probeAnswerLimit;
    };
    void setConnectionTimes(ConnectionTimes times) { m_connectionTimes = times; }

    // Checks, without waiting, that the stored connection still lives, before work that follows a long pause (the
    // window back from minimised or hidden, maybe after the computer slept): a link that died meanwhile then fails
    // that work at once and the runner reconnects, instead of the work waiting out its time limit first. Does
    // nothing without a connection.
    void probeConnection();

    // Ends the connection, if any; completes at once and never fails.
    QCoro::Task<void> close();

    // The full remote path of the folder to show first: the start folder, else the server's home for the user
    // (remembered in the store, and given from there while the server cannot be reached).
    QCoro::Task<QString> startPath();
    // The rows of a folder, folders first, each group by lower-cased name.
    QCoro::Task<QList<BrowserEntry>> list(QString path);
    // The total size of the files below a folder, walking at most walkEntryLimit entries.
    QCoro::Task<FolderSize> folderSize(QString path);
    // A whole remote file of at most maxSize bytes. The size the server reports when the file is open decides, not
    // the listed one: a file above maxSize fails with SftpFileTooLarge (a refusal, not retried) and nothing of it is
    // read.
    QCoro::Task<QByteArray> readBytes(QString path, qint64 maxSize, ReadProgress progress = {});
    // The same file written to the local file `target` (created or truncated) as its bytes arrive, never whole in
    // memory. Same refusals and failures as readBytes; a local write that fails throws LocalFileError; stopping
    // `cancel` ends the download with SftpAbandoned. What was written to `target` stays for the caller to remove.
    QCoro::Task<void> downloadToFile(QString path, qint64 maxSize, QString target, ReadProgress progress = {},
                                     std::stop_token cancel = {});
    // A remote audio file opened for streaming by byte ranges.
    QCoro::Task<std::unique_ptr<SftpAudioSource>> openAudio(QString path);

    // The user's word that a changed host key is the server's own: remembers the offered key, unless the
    // remembered one was replaced meanwhile. True when it was; the next operation connects with it.
    QCoro::Task<bool> trustChangedHostKey(HostKeyChange change);

    // Work on one connection, run on the network thread.
    template<typename T>
    using Operation = std::function<QCoro::Task<T>(RemoteSession &)>;
    // Work of a whole-file read, which tells its attempt of each chunk that comes.
    template<typename T>
    using ReadOperation = std::function<QCoro::Task<T>(RemoteSession &, std::shared_ptr<ReadAttempt>)>;

private:
    struct Walk;

    // The connection (service_connection.cpp): one session, opened on first use, shared by every operation.
    struct ConnectionAttempt
    {
        QFuture<std::shared_ptr<RemoteSession>> session;
        std::shared_ptr<HostKeyTrust> trust;
    };
    QCoro::Task<std::shared_ptr<RemoteSession>> _connect();
    ConnectionAttempt startConnecting() const;
    void closeSession(std::shared_ptr<RemoteSession> session);

    // The runner (operation_runner.h): connects when needed, limits each attempt and retries once.
    template<typename T>
    QCoro::Task<T> _run(Operation<T> operation);
    template<typename T>
    static QCoro::Task<T> attempt(std::shared_ptr<RemoteSession> session, Operation<T> operation,
                                  std::chrono::milliseconds limit);
    // The runner of whole-file reads: the same, except that an attempt runs out of time only after the limit
    // passes with no byte of the read arriving, that its progress is told, and that `cancel` gives it up.
    template<typename T>
    QCoro::Task<T> _runRead(ReadOperation<T> operation, ReadProgress progress, std::stop_token cancel);
    template<typename T>
    static QCoro::Task<T> attemptRead(std::shared_ptr<RemoteSession> session, ReadOperation<T> operation,
                                      std::chrono::milliseconds limit, ReadProgress progress,
                                      std::stop_token cancel, QPointer<SftpBrowserService> self);

    // The folder-size walk (folder_walk.cpp).
    QCoro::Task<void> walk(QString folder, std::shared_ptr<Walk> state);

    const FilesConfig m_config;
    SecureStore &m_store;
    // The key file of the settings, loaded once for every connection; none without one.
    std::shared_ptr<PrivateKeyFile> m_keyFile;
    std::chrono::milliseconds m_timeLimit = timeLimit;
    std::optional<ConnectionTimes> m_connectionTimes;
    std::shared_ptr<RemoteSession> m_session;
    std::optional<ConnectionAttempt> m_connecting;
    quint64 m_connectGeneration = 0; // tells a still-current connection attempt from a dropped one
    // Listings of all walks asked for and unanswered; shared, as a listing may end after the service.
    std::shared_ptr<int> m_walkListingsUnanswered = std::make_shared<int>(0);
};

