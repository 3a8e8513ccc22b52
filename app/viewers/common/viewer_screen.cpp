/*
 * Follows one load from Loading to Loaded or Failed and tells the view by signals. settle ends in
 * showLoaded or showFailure, while the function from readProgressReporter feeds showReadProgress
 * during the read.
 */
#include "app/viewers/common/viewer_screen.h"

#include "app/remote/sftp_browser_service.h"
#include "app/viewers/common/viewer_errors.h"

namespace {

// A read quicker than this shows the spinner alone.
constexpr qint64 progressShownAfterMs = 1000;

} // namespace

ViewerScreen::ViewerScreen(std::shared_ptr<SftpBrowserService> service, QString path, QString name, qint64 size,
                           QObject *parent)
    : QObject(parent)
    , m_service(std::move(service))
    , m_path(std::move(path))
    , m_name(std::move(name))
    , m_size(size)
{
    m_loadClock.start();
}

ViewerScreen::~ViewerScreen() = default;

void ViewerScreen::dispose()
{
    // Deleted from the event loop rather than here, so that the call that asked for it can return
    // first.
    deleteLater();
}

void ViewerScreen::showLoaded()
{
    m_status = Status::Loaded;
    emit statusChanged();
}

void ViewerScreen::showFailure(QString text)
{
    m_status = Status::Failed;
    // Set before the signal, because status and error share statusChanged and are read together.
    m_error = std::move(text);
    emit statusChanged();
}

std::function<void(qint64, qint64)> ViewerScreen::readProgressReporter()
{
    const QPointer<ViewerScreen> self(this);
    return [self](qint64 received, qint64 total) {
        if (self)
            self->showReadProgress(received, total);
    };
}

void ViewerScreen::showReadProgress(qint64 received, qint64 total)
{
    if (m_status != Status::Loading || m_loadClock.elapsed() < progressShownAfterMs)
        return;
    // The size the server gave when the file was opened, else the listed one.
    const qint64 whole = total > 0 ? total : m_size;
    QString text = mebibytesText(received) + QStringLiteral(" MB");
    if (whole > 0)
        text += QStringLiteral(" de ") + mebibytesText(whole) + QStringLiteral(" MB");
    // With one decimal, successive reports often read the same: 12.31 and 12.33 MiB both give
    // "12.3 MB". The view is told only when the text differs.
    if (text == m_readProgress)
        return;
    m_readProgress = std::move(text);
    emit readProgressChanged();
}
