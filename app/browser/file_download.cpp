// The browser's downloads: a file written to a temporary file as its bytes arrive, shown in the downloads list
// while it reads, then handed to the device's save side, with snack-bar messages on the way.
#include "app/browser/browser_screen.h"
#include "app/browser/download_folder.h"
#include "app/browser/downloads.h"
#include "app/browser/file_saver.h"
#include "app/browser/snack_bar.h"
#include "app/remote/sftp_browser_service.h"
#include "sftp/sftp_errors.h"

#include <QFile>
#include <QPointer>

namespace {

QString tooLargeToDownload(qint64 size)
{
    return QStringLiteral("Muy grande para descargar (") + BrowserScreen::_formatSize(size) + u')';
}

// The temporary file goes with the download, whatever its end; once saved, the save side has moved it away.
class TemporaryDownload
{
public:
    TemporaryDownload()
        : path(DownloadFolder::instance().newFilePath())
    {
    }
    ~TemporaryDownload() { QFile::remove(path); }
    TemporaryDownload(const TemporaryDownload &) = delete;
    TemporaryDownload &operator=(const TemporaryDownload &) = delete;

    const QString path;
};

// The download's row in the list, while it reads.
class DownloadRow
{
public:
    DownloadRow(const QString &name, qint64 listedSize)
        : m_started(Downloads::instance().begin(name, listedSize))
    {
    }
    ~DownloadRow() { Downloads::instance().end(m_started.id); }
    DownloadRow(const DownloadRow &) = delete;
    DownloadRow &operator=(const DownloadRow &) = delete;

    std::stop_token cancel() const { return m_started.cancel; }
    SftpBrowserService::ReadProgress progress() const
    {
        const QPointer<Downloads> downloads(&Downloads::instance());
        const quint64 id = m_started.id;
        return [downloads, id](qint64 received, qint64) {
            if (downloads)
                downloads->advance(id, received);
        };
    }

private:
    const Downloads::Started m_started;
};

// Reads the file into `target` with its row shown; true when it was cancelled from the row, even if the last
// bytes came in meanwhile.
QCoro::Task<bool> readWithRow(std::shared_ptr<SftpBrowserService> service, BrowserEntry entry, QString fullPath,
                              QString target)
{
    const DownloadRow row(entry.name, entry.size);
    const std::stop_token cancel = row.cancel();
    try {
        co_await service->downloadToFile(fullPath, BrowserScreen::downloadLimit, target, row.progress(), cancel);
    } catch (...) {
        // Whatever a cancelled download ends with, it was the user's wish, not a failure.
        if (!cancel.stop_requested())
            throw;
    }
    co_return cancel.stop_requested();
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
    const TemporaryDownload file;
    QString outcome;
    try {
        const bool stopped = co_await readWithRow(service, entry, fullPath, file.path);
        bool saved = false;
        if (!stopped)
            saved = co_await saveFileToDevice(entry.name, file.path);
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
