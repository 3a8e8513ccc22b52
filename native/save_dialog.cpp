/*
 * Runs each save as one coroutine: a dialog proposes a cleaned name, the coroutine waits until it
 * closes, and the chosen path goes to the writer. Both public functions share askForPath and the
 * remembered folder, which moves only after the writer has returned without throwing.
 */
#include "native/save_dialog.h"

#include "native/file_writer.h"
#include "native/safe_file_name.h"

#include <QCoro/QCoroSignal>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>

#include <memory>

namespace {

// Returned by reference so that the save functions can assign to it; the value lasts as long as
// the process.
QString &lastFolder()
{
    static QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    return folder;
}

// The dialog for one save, not yet shown. Qt picks the platform's own dialog where there is one.
std::unique_ptr<QFileDialog> makeDialog(const QString &name)
{
    auto dialog = std::make_unique<QFileDialog>(nullptr, QStringLiteral("Guardar archivo"));
    dialog->setObjectName(QStringLiteral("saveDialog"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->setDirectory(lastFolder());
    dialog->selectFile(windowsSafeFileName(name));
    return dialog;
}

// The path the user chose, or nothing when they cancelled.
QCoro::Task<std::optional<QString>> askForPath(QString name)
{
    const std::unique_ptr<QFileDialog> dialog = makeDialog(name);
    // open() returns at once; the wait below suspends this coroutine while the event loop keeps
    // running.
    dialog->open();
    const std::optional<int> result = co_await qCoro(dialog.get(), &QFileDialog::finished);
    if (!result || *result != QDialog::Accepted || dialog->selectedFiles().isEmpty())
        co_return std::nullopt;
    co_return dialog->selectedFiles().constFirst();
}

} // namespace

QCoro::Task<bool> saveWithDialog(QString name, QByteArray bytes)
{
    const std::optional<QString> path = co_await askForPath(name);
    if (!path)
        co_return false;
    co_await writeWholeFile(*path, std::move(bytes));
    // A failed write throws past this line, so the next dialog still opens in the earlier folder.
    lastFolder() = QFileInfo(*path).absolutePath();
    co_return true;
}

QCoro::Task<bool> saveFileWithDialog(QString name, QString source)
{
    std::optional<QString> path;
    try {
        path = co_await askForPath(name);
        if (path)
            co_await placeFile(source, *path);
    } catch (...) {
        // Covers a failed dialog as well as a failed write; the same exception then goes on to the
        // caller.
        QFile::remove(source);
        throw;
    }
    if (!path) {
        QFile::remove(source);
        co_return false;
    }
    lastFolder() = QFileInfo(*path).absolutePath();
    co_return true;
}
