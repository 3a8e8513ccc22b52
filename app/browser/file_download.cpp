// The browser's downloads: a file read whole through the service and handed to the device's save side, with
// snack-bar messages on the way.
#include "app/browser/browser_screen.h"
#include "app/browser/file_saver.h"
#include "app/browser/snack_bar.h"
#include "app/remote/sftp_browser_service.h"
#include "sftp/sftp_errors.h"

#include <QPointer>

namespace {

QString tooLargeToDownload(qint64 size)
{
    return QStringLiteral("Muy grande para descargar (") + BrowserScreen::_formatSize(size) + u')';
}

} // namespace

void BrowserScreen::_showFileOptions(const BrowserEntry &entry, const QString &folderPath)
{
    const QString fullPath = joinPath(folderPath, entry.name);
    m_offered = OfferedFile{entry, fullPath};
    emit fileOptionsRequested(entry.name, fullPath);
}

void BrowserScreen::downloadOffered()
{
    if (m_offered)
        _download(m_offered->entry, m_offered->fullPath);
}

void BrowserScreen::forgetOfferedFile()
{
    m_offered.reset();
}

QCoro::Task<void> BrowserScreen::_download(BrowserEntry entry, QString fullPath)
{
    SnackBar &messages = SnackBar::instance();
    if (entry.size > downloadLimit) {
        messages.show(tooLargeToDownload(entry.size));
        co_return;
    }
    messages.show(QStringLiteral("Descargando ") + entry.name + QStringLiteral("…"));

    const QPointer<BrowserScreen> self(this);
    const std::shared_ptr<SftpBrowserService> service = m_service;
    QString outcome;
    try {
        QByteArray bytes = co_await service->readBytes(fullPath, downloadLimit);
        const bool saved = co_await saveToDevice(entry.name, std::move(bytes));
        outcome = saved ? entry.name + QStringLiteral(" descargado") : QStringLiteral("Descarga cancelada");
    } catch (const SftpFileTooLarge &refusal) {
        // Listed without a size, or smaller than the server now says.
        outcome = tooLargeToDownload(refusal.size);
    } catch (...) {
        outcome = QStringLiteral("No se pudo descargar: ") + describeFailure(std::current_exception(), QString());
    }
    // The outcome is told only on the screen that started the download, while it is still shown.
    if (self && !m_disposed)
        messages.show(outcome);
}
