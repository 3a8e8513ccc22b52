#pragma once

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQmlIntegration>

#include <exception>
#include <functional>
#include <memory>

class SftpBrowserService;

// What every viewer holds: the file it shows (path, name and the size the listing gave) and where its one load
// stands. The load starts when the screen is made and runs once; the view shows a spinner until it has settled,
// then the content or the error text.
class ViewerScreen : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the browser for a file")
    Q_PROPERTY(QString name READ name CONSTANT)
    Q_PROPERTY(Status status READ status NOTIFY statusChanged)
    Q_PROPERTY(QString error READ error NOTIFY statusChanged)
    // How far the load's read has come, once it has taken more than a second ("12.3 MB de 40.0 MB"); empty
    // before, and for a quick read.
    Q_PROPERTY(QString readProgress READ readProgress NOTIFY readProgressChanged)

public:
    enum class Status { Loading, Failed, Loaded };
    Q_ENUM(Status)

    ViewerScreen(std::shared_ptr<SftpBrowserService> service, QString path, QString name, qint64 size,
                 QObject *parent = nullptr);
    ~ViewerScreen() override;

    const QString &path() const { return m_path; }
    const QString &name() const { return m_name; }
    qint64 size() const { return m_size; }
    Status status() const { return m_status; }
    const QString &error() const { return m_error; }
    const QString &readProgress() const { return m_readProgress; }

    // The screen's page has left the navigation stack: the screen goes, and with it what it owns.
    Q_INVOKABLE void dispose();

signals:
    void statusChanged();
    void readProgressChanged();

protected:
    // Held by the load for its whole run: the screen may go while the load waits.
    std::shared_ptr<SftpBrowserService> service() const { return m_service; }
    // What the load's read tells of its progress (a SftpBrowserService::ReadProgress); harmless once the screen
    // has gone.
    std::function<void(qint64 received, qint64 total)> readProgressReporter();

    // Awaits the load and shows how it ended: `show` takes the result, `describe` turns a failure into the
    // error text. Neither is called once the screen has gone.
    template<typename T>
    QCoro::Task<void> settle(QCoro::Task<T> load, std::function<void(T)> show,
                             std::function<QString(const std::exception_ptr &)> describe);

private:
    void showLoaded();
    void showFailure(QString text);
    void showReadProgress(qint64 received, qint64 total);

    const std::shared_ptr<SftpBrowserService> m_service;
    const QString m_path;
    const QString m_name;
    const qint64 m_size;
    Status m_status = Status::Loading;
    QString m_error;
    QElapsedTimer m_loadClock;
    QString m_readProgress;
};

template<typename T>
QCoro::Task<void> ViewerScreen::settle(QCoro::Task<T> load, std::function<void(T)> show,
                                       std::function<QString(const std::exception_ptr &)> describe)
{
    const QPointer<ViewerScreen> self(this);
    std::exception_ptr failure;
    try {
        T result = co_await std::move(load);
        if (!self)
            co_return;
        show(std::move(result));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure)
        showFailure(describe(failure));
    else
        showLoaded();
}
